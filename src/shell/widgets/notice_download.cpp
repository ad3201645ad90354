/*
 * Fetches a short text notice over HTTP on a worker thread, checks it, and stores it in a local
 * file. StartNoticeThread moves the job into the thread, RunNoticeDownload does the transfer there
 * with a network manager and event loop of its own, and the job is then posted to the mailbox
 * whether or not it succeeded. In that path decoding only accepts or rejects the body: the file
 * receives the bytes as they came, not the UTF-8 text.
 */
#include "shell/widgets/notice_download.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include "platform/gbk.h"

namespace kelt::shell {

namespace {
constexpr int kTransferTimeoutMs = 30000;
constexpr char kMarker[] = "<notify>";
}  // namespace

std::string NoticeAddress(const std::string& host, const std::string& path) {
    std::string address = host + "/" + path;
    const QString head = QString::fromStdString(address.substr(0, 7));
    if (head.compare(QLatin1String("http://"), Qt::CaseInsensitive) != 0) {
        address = "http://" + address;
    }
    return address;
}

bool DecodeNoticeBody(const QByteArray& body, std::string& utf8) {
    QString text;
    if (body.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(body.mid(3));
    } else if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(body.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                         : QStringDecoder::Utf16BE);
        text = utf16(body.mid(2));
    } else {
        QStringDecoder utf8Decoder(QStringDecoder::Utf8);
        text = utf8Decoder(body);
        // The decoder object remembers a bad sequence, which is how GBK text is told apart; plain
        // ASCII is valid UTF-8 and stays here.
        if (utf8Decoder.hasError()) {
            text = QString::fromStdString(platform::GbkToUtf8(body.toStdString()));
        }
    }
    if (!text.startsWith(QLatin1String(kMarker), Qt::CaseInsensitive)) {
        return false;
    }
    utf8 = text.toStdString();
    return true;
}

bool IsNoticeBody(const std::string& body) {
    std::string text;
    return DecodeNoticeBody(QByteArray::fromStdString(body), text);
}

void RunNoticeDownload(NoticeJob& job) {
    // Cleared first, so that each early return below reports a failure.
    job.success = false;
    const QUrl url(QString::fromStdString(NoticeAddress(job.host, job.path)));
    if (!url.isValid()) {
        return;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64) {
                         // Aborting finishes the reply with an error, which ends the loop below
                         // and leaves the file untouched. 262144 bytes still pass, 262145 do not.
                         if (received > kMaxNoticeBytes) {
                             reply->abort();
                         }
                     });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    const bool fetched = reply->error() == QNetworkReply::NoError;
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (!fetched || !IsNoticeBody(body.toStdString())) {
        return;
    }
    QFile file(QString::fromStdString(job.localFile));
    if (!file.open(QIODevice::ReadWrite)) {
        return;
    }
    // ReadWrite does not truncate: 100 bytes written over an older 300-byte file would keep 200
    // stale ones without the resize.
    const bool written = file.write(body) == body.size() && file.resize(body.size());
    file.close();
    job.success = written;
}

void StartNoticeThread(std::unique_ptr<NoticeJob> job, FrameMailboxPtr mailbox) {
    QThread* thread = QThread::create([job = std::move(job), mailbox]() mutable {
        RunNoticeDownload(*job);
        mailbox->Post(WM_NOTIFY_DOWNLOADED, std::move(job));
    });
    // The thread object belongs to the thread that called this function, whose event loop carries
    // out the deletion.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace kelt::shell
