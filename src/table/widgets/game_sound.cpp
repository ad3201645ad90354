/*
 * Plays numbered wav files without tying up the calling thread. The free functions at the end test
 * the game settings where they apply, then go through the one player of the process to its worker,
 * which queues each request to the audio thread. The effects are created, played and deleted on
 * that thread only. What the callers read directly is an atomic flag telling whether an output
 * exists. A waiting call queues its sound first and then holds the calling thread for a length
 * worked out from the file's header.
 */
#include "table/widgets/game_sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>
#include <atomic>

#include "shell/game_app.h"
#include "shell/game_settings.h"
#include "ui/local_wait.h"

namespace kelt::table {

// Owns the sound effects on the audio thread; every call is queued to that thread.
class CGameSoundPlayer::Worker : public QObject {
public:
    // The thread has to be running before the blocking call, because its event loop runs
    // ProbeDevice(); without it the constructor would wait forever. Blocking also means
    // HasOutput() is already right for the first Play().
    explicit Worker(QString dir) : dir_(std::move(dir)) {
        thread_.setObjectName(QStringLiteral("kelt-sound"));
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            this, [this] { ProbeDevice(); }, Qt::BlockingQueuedConnection);
    }
    // The effects belong to the audio thread, so they are deleted there while its event loop still
    // runs. Plays queued earlier are handled before Release(). quit() and wait() then end the
    // thread before the member thread_ is destroyed, as a QThread must not be destroyed while
    // running.
    ~Worker() override {
        QMetaObject::invokeMethod(
            this, [this] { Release(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    bool HasOutput() const { return hasOutput_.load(); }

    // Returns at once. The flag does two things in PlayHere(): it stops the sounds of main_ and
    // also picks main_ over direct_ as the set to play from.
    void Play(int id, bool stopOthers) {
        QMetaObject::invokeMethod(
            this, [this, id, stopOthers] { PlayHere(id, stopOthers); }, Qt::QueuedConnection);
    }

private:
    void ProbeDevice() { hasOutput_ = !QMediaDevices::audioOutputs().isEmpty(); }

    void Release() {
        qDeleteAll(main_);
        qDeleteAll(direct_);
        main_.clear();
        direct_.clear();
    }

    // A missing file is remembered as a null entry, so the disk is asked once per id and set, and
    // callers must test the result for null.
    QSoundEffect* Effect(QHash<int, QSoundEffect*>& set, int id) {
        auto it = set.find(id);
        if (it != set.end()) {
            return *it;
        }
        const QString path = dir_ + QStringLiteral("/%1.wav").arg(id);
        QSoundEffect* e = nullptr;
        if (QFile::exists(path)) {
            e = new QSoundEffect(this);  // owned by this worker, released in Release()
            e->setSource(QUrl::fromLocalFile(path));
        }
        set.insert(id, e);
        return e;
    }

    // Stopping comes before the output test and the lookup, so it happens even if nothing new can
    // play. Entries of direct_ are left alone here, which is what keeps the two channels
    // independent.
    void PlayHere(int id, bool mainChannel) {
        if (mainChannel) {
            for (QSoundEffect* e : std::as_const(main_)) {
                if (e != nullptr && e->isPlaying()) {
                    e->stop();
                }
            }
        }
        if (!hasOutput_) {
            return;
        }
        if (QSoundEffect* e = Effect(mainChannel ? main_ : direct_, id)) {
            e->play();
        }
    }

    QString dir_;
    QThread thread_;
    std::atomic<bool> hasOutput_{false};
    QHash<int, QSoundEffect*> main_;
    QHash<int, QSoundEffect*> direct_;
};

namespace {

// The application folder is known only while an application object exists; otherwise the path is
// relative to the working directory.
QString DefaultSoundDir() {
    const QString exeDir = QCoreApplication::instance() != nullptr
                               ? QCoreApplication::applicationDirPath()
                               : QStringLiteral(".");
    return exeDir + QStringLiteral("/sounds");
}

// Holds the process's player as a child of the application object, so that the audio thread
// ends with the application and before any static destruction.
class PlayerHolder : public QObject {
public:
    explicit PlayerHolder(QObject* parent)
        : QObject(parent), player(std::make_unique<CGameSoundPlayer>(DefaultSoundDir())) {}
    std::unique_ptr<CGameSoundPlayer> player;
};

}  // namespace

CGameSoundPlayer& CGameSoundPlayer::Instance() {
    // The QPointer becomes null when the application deletes the holder, so a call under a later
    // application object builds a new player instead of using a dead one.
    static QPointer<PlayerHolder> holder;
    if (holder.isNull()) {
        holder = new PlayerHolder(QCoreApplication::instance());  // owned by the application
    }
    return *holder->player;
}

// The worker is given dir_, not soundDir, which has been moved from by then. This relies on dir_
// being declared before worker_.
CGameSoundPlayer::CGameSoundPlayer(QString soundDir)
    : dir_(std::move(soundDir)), worker_(std::make_unique<Worker>(dir_)) {}

// Defined here because unique_ptr needs the complete Worker type to delete it, and the header only
// declares it.
CGameSoundPlayer::~CGameSoundPlayer() = default;

QString CGameSoundPlayer::PathOf(int soundId) const {
    return dir_ + QStringLiteral("/%1.wav").arg(soundId);
}

bool CGameSoundPlayer::HasAudioOutput() const {
    return worker_->HasOutput();
}

// Reads the layout in which the byte rate stands at offset 28 and the data size at offset 40. With
// 176400 bytes per second and 88200 data bytes the result is 1000 * 88200 / 176400 = 500 ms. The
// 64-bit factor keeps the product from overflowing for larger files.
int CGameSoundPlayer::DurationMs(int soundId) const {
    QFile f(PathOf(soundId));
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray head = f.read(44);
    if (head.size() < 44 || !head.startsWith("RIFF")) {
        return 0;
    }
    // Little-endian read. Each byte goes through quint8 first, since a signed char of 0x80 or more
    // would otherwise extend its sign into the higher bytes.
    auto u32 = [&](int at) {
        return static_cast<quint32>(static_cast<quint8>(head[at])) |
               static_cast<quint32>(static_cast<quint8>(head[at + 1])) << 8 |
               static_cast<quint32>(static_cast<quint8>(head[at + 2])) << 16 |
               static_cast<quint32>(static_cast<quint8>(head[at + 3])) << 24;
    };
    const quint32 bytesPerSecond = u32(28);
    const quint32 dataBytes = u32(40);
    return bytesPerSecond == 0 ? 0 : static_cast<int>(1000ull * dataBytes / bytesPerSecond);
}

void CGameSoundPlayer::Play(int soundId, int flags) {
    worker_->Play(soundId, true);
    // Without an audio device nothing plays, so there is nothing to wait for.
    if ((flags & kAsync) == 0 && worker_->HasOutput()) {
        // The audio thread plays while the table holds still for the sound's length.
        ui::CLocalWait::Hold(DurationMs(soundId));
    }
}

void CGameSoundPlayer::PlayDirect(int soundId) {
    worker_->Play(soundId, false);
}

namespace {

// When the current application is absent or of another type there are no settings to ask, and the
// sound is allowed.
bool SettingsAllow(int soundId) {
    auto* app = dynamic_cast<kelt::shell::CCardGameApp*>(kelt::shell::CGameApp::Current());
    return app == nullptr || kelt::shell::ShouldPlayGameSound(app->Settings(), soundId);
}

}  // namespace

void PlayGameSound(int soundId, int flags) {
    if (SettingsAllow(soundId)) {
        CGameSoundPlayer::Instance().Play(soundId, flags);
    }
}

void PlayGameSoundAside(int soundId) {
    if (SettingsAllow(soundId)) {
        CGameSoundPlayer::Instance().PlayDirect(soundId);
    }
}

void PlayGameSoundDirect(int soundId) {
    CGameSoundPlayer::Instance().PlayDirect(soundId);
}

}  // namespace kelt::table
