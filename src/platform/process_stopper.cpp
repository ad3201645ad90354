/*
 * Takes each child from SIGTERM to its own deadline and, if need be, SIGKILL. Entries leave
 * stopping_ in Poll once their child is reaped, or all together in Finish, which may block.
 */
#include "platform/process_stopper.h"

#include <signal.h>

#include <algorithm>

namespace kelt::platform {

namespace {
constexpr int kKilledWaitMs = 2000;
}

CProcessStopper::~CProcessStopper() {
    Finish();
}

void CProcessStopper::Add(CProcess process, Clock::time_point now) {
    if (!process.IsStarted() || !process.IsRunning()) {
        return;
    }
    process.Kill(SIGTERM);
    stopping_.push_back({std::move(process), now + grace_});
}

void CProcessStopper::Poll(Clock::time_point now) {
    for (Stopping& s : stopping_) {
        if (!s.killed && now >= s.killAt && s.process.IsRunning()) {
            s.process.Kill(SIGKILL);
            s.killed = true;
        }
    }
    // IsRunning reaps as it tests, so a dropped entry leaves no zombie.
    std::erase_if(stopping_, [](Stopping& s) { return !s.process.IsRunning(); });
}

void CProcessStopper::Finish() {
    for (Stopping& s : stopping_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.killAt - Clock::now());
        // A passed deadline is clamped to 0, because a negative timeout would make Wait block
        // without limit.
        if (s.killed || !s.process.Wait(static_cast<int>(std::max<long long>(left.count(), 0)))) {
            s.process.Kill(SIGKILL);
            s.process.Wait(kKilledWaitMs);
        }
    }
    stopping_.clear();
}

}  // namespace kelt::platform
