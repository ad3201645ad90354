#pragma once

#include <chrono>

namespace kelt::platform {

// When to start a supervised child again after it ended. A child that ended soon after its
// start counts as a failure: the waits double (first, 2 × first, … up to the cap) and after
// maxFailures failures in a row the supervisor gives up. A run that lasted stableAfter or
// longer clears the count, so a child that dies once in a long while comes back quickly.
class CRestartBackoff {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::chrono::milliseconds first{1000};
        std::chrono::milliseconds cap{16000};
        int maxFailures = 5;
        std::chrono::milliseconds stableAfter{10000};
    };

    CRestartBackoff() = default;
    explicit CRestartBackoff(Options options) : options_(options) {}

    void Started(Clock::time_point now) { startedAt_ = now; }
    // The child ended at `now`. False when it is time to give up; otherwise *delay is the wait
    // before the next start.
    bool Ended(Clock::time_point now, std::chrono::milliseconds* delay);
    // A start that failed at once (the program could not run, the port was refused …).
    bool StartFailed(std::chrono::milliseconds* delay);
    int Failures() const { return failures_; }

private:
    bool Fail(std::chrono::milliseconds* delay);

    Options options_;
    Clock::time_point startedAt_{};
    int failures_ = 0;
};

}  // namespace kelt::platform
