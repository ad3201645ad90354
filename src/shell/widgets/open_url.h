#pragma once

#include <string>

#include "shell/widgets/frame_mailbox.h"

namespace kelt::shell {

struct BrowserJob : MessagePayload {
    std::string address;    // at most 1023 bytes, already checked (CheckBrowserAddress)
    std::string opener;     // the program that opens it; empty when none is installed
    bool noOpener = false;  // set by the thread: there was nothing to hand the address to
};

// What may be handed to the desktop. Only http and https addresses with a host go out, in
// the form the address parser writes them (so never beginning with '-', which the opener
// would read as an option); the platform's own schemes stay inside the client; everything
// else (file:, javascript:, options, text that is no address) is refused.
enum class BrowserTarget { kOpen, kPlatformScheme, kRefused };
BrowserTarget CheckBrowserAddress(const std::string& address, std::string& canonical);

// The desktop's opener (xdg-open on PATH); empty when none is installed.
std::string FindBrowserOpener();

// Opens the job's address with its opener (started without a shell) on a thread of its own;
// WM_BROWSER_DONE carries the job back when the opener has been started.
void StartBrowserThread(std::unique_ptr<BrowserJob> job, FrameMailboxPtr mailbox);

}  // namespace kelt::shell
