#pragma once

#include <chrono>
#include <cstdint>

namespace kelt::server {

// Whether a connection's link is long enough that a lost segment costs the player a visible
// wait. Over a link of 150 ms round trip a lost notice is sent again only after TCP's
// retransmission timer (round trip + at least 200 ms); a small segment sent shortly after it
// gets a selective acknowledgement that tells TCP of the loss about one round trip later
// (RACK), so the notice arrives some 100 ms sooner. On loopback and LAN links there is nothing
// to gain and nothing is sent.
class CLossProbe {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDelay{10};  // after the last write: its own segment
    static constexpr std::int64_t kLongLinkRttUs = 30'000;

    // Reads the socket's smoothed round trip at most once a second.
    bool LongLink(int fd, Clock::time_point now);

private:
    Clock::time_point checkedAt_{};
    bool checked_ = false;
    bool longLink_ = false;
};

}  // namespace kelt::server
