/*
 * Decides when an ended member is started again and whether the user's client is gone, leaving the
 * starting to the caller. Each class keeps one time point between calls; its zero value means that
 * no pause or absence is running.
 */
#include "hall/member_restart.h"

namespace kelt::hall {

CMemberRestart::Step CMemberRestart::Due(Clock::time_point now) {
    // Only the first call after an end asks the backoff; later polls just compare times.
    if (restartAt_ == Clock::time_point{}) {
        std::chrono::milliseconds delay{};
        if (!backoff_.Ended(now, &delay)) {
            return Step::kGiveUp;
        }
        restartAt_ = now + delay;
    }
    if (now < restartAt_) {
        return Step::kWait;
    }
    restartAt_ = {};
    return Step::kStart;
}

bool CMemberRestart::StartFailed(Clock::time_point now) {
    std::chrono::milliseconds delay{};
    if (!backoff_.StartFailed(&delay)) {
        return false;
    }
    restartAt_ = now + delay;
    return true;
}

CUserAway::Verdict CUserAway::Look(platform::CProcess& client, bool everHello, bool linked,
                                   Clock::time_point now, int* exitCode) {
    constexpr auto kGrace = std::chrono::seconds(10);
    *exitCode = 0;
    const bool running = client.IsStarted() && !client.Wait(0, exitCode);
    if (!running && !everHello && *exitCode != 0) {
        return Verdict::kCouldNotStart;
    }
    if (running || linked) {
        awaySince_ = {};
    } else if (awaySince_ == Clock::time_point{}) {
        // The first look only starts the clock: exactly 10 s later is still kHere.
        awaySince_ = now;
    } else if (now - awaySince_ > kGrace) {
        return Verdict::kGone;
    }
    return Verdict::kHere;
}

}  // namespace kelt::hall
