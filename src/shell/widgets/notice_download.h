#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

#include "shell/widgets/frame_mailbox.h"

namespace kelt::shell {

// One notice download: filled by the frame, run by a thread of its own, handed back with
// WM_NOTIFY_DOWNLOADED.
struct NoticeJob : MessagePayload {
    bool success = false;
    std::string host;       // the room's notice host
    std::string path;       // "/notify/game/<game id>.txt"
    std::string localFile;  // "<temp folder><room>_<game id>.txt"
};

// "host/path" with "http://" in front unless it is already there (any case).
std::string NoticeAddress(const std::string& host, const std::string& path);
// Notices larger than this are not read.
constexpr std::int64_t kMaxNoticeBytes = 256 * 1024;

// A notice body as text: UTF-8 after a UTF-8 byte-order mark, UTF-16 after a UTF-16 one
// (the mark dropped), else UTF-8 when it is valid UTF-8, else the platform's GBK. False when
// the text does not start with "<notify>" (in any case).
bool DecodeNoticeBody(const QByteArray& body, std::string& utf8);
// True when a notice body is accepted (DecodeNoticeBody).
bool IsNoticeBody(const std::string& body);

// Starts the download on a thread of its own; the job comes back through the mailbox (or is
// freed when the window is gone).
void StartNoticeThread(std::unique_ptr<NoticeJob> job, FrameMailboxPtr mailbox);

// Runs the download on the calling thread (the thread body): fetches the body, checks the
// marker and writes the local file; sets job.success.
void RunNoticeDownload(NoticeJob& job);

}  // namespace kelt::shell
