#pragma once

#include <string>

#include "shell/widgets/frame_mailbox.h"

namespace kelt::shell {

struct BrowserJob : MessagePayload {
    std::string address;  // at most 1023 bytes
};

// Opens the address in the user's default browser (xdg-open, started without a shell) on a
// thread of its own; WM_BROWSER_DONE carries the job back when the opener has returned.
void StartBrowserThread(std::unique_ptr<BrowserJob> job, FrameMailboxPtr mailbox);

}  // namespace kelt::shell
