#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

namespace kelt::lobby {

// How many times a key (an address prefix) may do something within a sliding window: the
// lobby's new accounts per prefix and hour.
class CPrefixBudget {
public:
    using Clock = std::chrono::steady_clock;

    CPrefixBudget(int perWindow, Clock::duration window) : limit_(perWindow), window_(window) {}

    // True (and counted) while the key has some of its budget left.
    bool Take(const std::string& key, Clock::time_point now);
    // Gives back the latest use: the thing could not be done after all.
    void GiveBack(const std::string& key);
    void Sweep(Clock::time_point now);

private:
    void Expire(std::deque<Clock::time_point>& uses, Clock::time_point now) const;

    int limit_;
    Clock::duration window_;
    std::unordered_map<std::string, std::deque<Clock::time_point>> uses_;
};

}  // namespace kelt::lobby
