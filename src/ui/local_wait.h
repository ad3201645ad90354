#pragma once

#include <QEventLoop>
#include <atomic>
#include <functional>

namespace kelt::ui {

// A wait of the UI thread that keeps its windows alive: a local event loop that paints, moves
// and resizes them and leaves the user's input for afterwards, until Finish or the time is up.
// What would act on the table meanwhile (window messages, the table's timers) is handed to
// Defer and runs after the last wait has ended, in the order it came: the table keeps the
// order and timing of a thread that slept, without freezing.
class CLocalWait {
public:
    CLocalWait();
    ~CLocalWait();
    CLocalWait(const CLocalWait&) = delete;
    CLocalWait& operator=(const CLocalWait&) = delete;

    // Runs until Finish, ms passed (ms < 0: no limit) or the application quits; at once when
    // already finished.
    void Run(int ms);
    // From any thread, while this object lives.
    void Finish();

    // The table holds still for ms.
    static void Hold(int ms);
    // A wait runs on the UI thread, or what came during one is still to run.
    static bool Busy();
    // Runs fn now when nothing waits, else after the waits and whatever was deferred before.
    static void Defer(std::function<void()> fn);

private:
    QEventLoop loop_;
    std::atomic<bool> finished_{false};
};

}  // namespace kelt::ui
