#include "shell/widgets/open_url.h"

#include <QStandardPaths>
#include <QThread>

#include "platform/process.h"

namespace kelt::shell {

void StartBrowserThread(std::unique_ptr<BrowserJob> job, FrameMailboxPtr mailbox) {
    const std::string opener =
        QStandardPaths::findExecutable(QStringLiteral("xdg-open")).toStdString();
    QThread* thread = QThread::create([job = std::move(job), mailbox, opener]() mutable {
        if (!opener.empty()) {
            // An argument vector, never a shell: the address cannot change what runs.
            platform::ProcessOptions options;
            options.quietOutput = true;
            platform::StartDetached(opener, {job->address}, options);
        }
        mailbox->Post(WM_BROWSER_DONE, std::move(job));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace kelt::shell
