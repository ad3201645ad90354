#pragma once

#include <QString>
#include <memory>

namespace kelt::table {

// The game's sounds: <sound folder>/<id>.wav, played with Qt Multimedia on a thread of their
// own so that a caller may block until a sound has ended. Machines without an audio device
// stay silent without any error.
class CGameSoundPlayer {
public:
    // Flags of PlayGameSound: bit 0 set (1 or 5) plays without waiting; 0 or 4 wait for the end.
    static constexpr int kAsync = 1;
    static constexpr int kWait = 0;

    // The player of the process, with the sounds beside the program (bin/sounds).
    static CGameSoundPlayer& Instance();

    explicit CGameSoundPlayer(QString soundDir);
    ~CGameSoundPlayer();
    CGameSoundPlayer(const CGameSoundPlayer&) = delete;
    CGameSoundPlayer& operator=(const CGameSoundPlayer&) = delete;

    // The application's channel: a new sound stops the one still playing. An id without a
    // file plays nothing and still stops it.
    void Play(int soundId, int flags);
    // A second channel that never stops the first one and never waits.
    void PlayDirect(int soundId);

    // Length of a sound in milliseconds from its file, 0 when it has none.
    int DurationMs(int soundId) const;
    QString PathOf(int soundId) const;
    // False when the machine has no audio output (the calls above are then silent).
    bool HasAudioOutput() const;

private:
    class Worker;
    QString dir_;
    std::unique_ptr<Worker> worker_;
};

// The table's sound calls. PlayGameSound honours "Silence" and "SilenceForPass" of the
// application's game settings; PlayGameSoundDirect always plays, asynchronously.
void PlayGameSound(int soundId, int flags);
void PlayGameSoundDirect(int soundId);
// Honours the settings like PlayGameSound, on the second channel: it neither cuts the sound
// playing nor is cut by the next one.
void PlayGameSoundAside(int soundId);

}  // namespace kelt::table
