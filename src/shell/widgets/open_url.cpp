/*
 * Decides whether an address may go to the desktop's browser and hands it to the opener program
 * from a worker thread. The thread does not check the address again, so CheckBrowserAddress has to
 * accept it before a job is started. The job is posted back in either case, with noOpener telling
 * how it went.
 */
#include "shell/widgets/open_url.h"

#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "platform/process.h"

namespace kelt::shell {

BrowserTarget CheckBrowserAddress(const std::string& address, std::string& canonical) {
    // Cleared up front, so the caller finds text here only together with kOpen.
    canonical.clear();
    const QString text = QString::fromStdString(address).trimmed();
    if (text.startsWith(QLatin1Char('-'))) {
        return BrowserTarget::kRefused;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return BrowserTarget::kRefused;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("vrnold") || scheme == QLatin1String("vrnnew") ||
        scheme == QLatin1String("vrnapp")) {
        return BrowserTarget::kPlatformScheme;
    }
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return BrowserTarget::kRefused;
    }
    canonical = url.toString(QUrl::FullyEncoded).toStdString();
    return BrowserTarget::kOpen;
}

std::string FindBrowserOpener() {
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open")).toStdString();
}

void StartBrowserThread(std::unique_ptr<BrowserJob> job, FrameMailboxPtr mailbox) {
    QThread* thread = QThread::create([job = std::move(job), mailbox]() mutable {
        job->noOpener = job->opener.empty();
        if (!job->noOpener) {
            // An argument vector, never a shell: the address cannot change what runs.
            platform::ProcessOptions options;
            options.quietOutput = true;
            // An opener that is named but cannot be started is reported like a missing one.
            job->noOpener = !platform::StartDetached(job->opener, {job->address}, options);
        }
        mailbox->Post(WM_BROWSER_DONE, std::move(job));
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace kelt::shell
