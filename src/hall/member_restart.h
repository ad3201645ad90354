#pragma once

#include <chrono>

#include "platform/process.h"
#include "platform/restart_backoff.h"

namespace kelt::hall {

// When a hall starts an ended member (a computer player, or the user's client that lost its
// deal) again: after a pause that grows while it keeps ending soon after its start, until the
// hall gives up.
class CMemberRestart {
public:
    using Clock = std::chrono::steady_clock;
    enum class Step { kWait, kStart, kGiveUp };

    void Started(Clock::time_point now) { backoff_.Started(now); }
    // The member is not running: kStart once its pause is over.
    Step Due(Clock::time_point now);
    // The start did not work: false when it is time to give up.
    bool StartFailed(Clock::time_point now);

private:
    platform::CRestartBackoff backoff_;
    Clock::time_point restartAt_{};
};

// Whether the user's client is still with the hall when it ended without its exit report: a
// client that restarts itself comes back as a new process and says hello again; one that
// crashed does not, and is gone once he has been away for the grace time. One that ended with
// an error before it ever reached the hall could not start at all (no display, no data).
class CUserAway {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { kHere, kCouldNotStart, kGone };

    // *exitCode gets the client's status when it could not start.
    Verdict Look(platform::CProcess& client, bool everHello, bool linked, Clock::time_point now,
                 int* exitCode);

private:
    Clock::time_point awaySince_{};
};

}  // namespace kelt::hall
