#pragma once

#include <chrono>
#include <vector>

#include "platform/process.h"

namespace kelt::platform {

// Children being ended without anyone waiting for them: each gets SIGTERM when handed over,
// Poll reaps the ones that have ended and sends SIGKILL to those still running after the
// grace time, so that a loop that must keep answering never stands still for a child.
class CProcessStopper {
public:
    using Clock = std::chrono::steady_clock;

    explicit CProcessStopper(std::chrono::milliseconds grace) : grace_(grace) {}
    // Finishes the rest, as StopProcesses would.
    ~CProcessStopper();
    CProcessStopper(const CProcessStopper&) = delete;
    CProcessStopper& operator=(const CProcessStopper&) = delete;

    // Takes the child over and sends it SIGTERM; one not started or already ended is dropped.
    void Add(CProcess process, Clock::time_point now = Clock::now());
    // Never waits.
    void Poll(Clock::time_point now = Clock::now());
    // Waits for the rest: what is left of each one's grace time, then SIGKILL.
    void Finish();
    std::size_t Pending() const { return stopping_.size(); }

private:
    struct Stopping {
        CProcess process;
        Clock::time_point killAt;
        bool killed = false;
    };

    std::chrono::milliseconds grace_;
    std::vector<Stopping> stopping_;
};

}  // namespace kelt::platform
