#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

namespace kelt::lobby {

// Slows guessing. An attempt counts against its account key (the folded name, or the device
// that vouches for its owner) and its address prefix from the moment it starts, so parallel
// attempts cannot all slip through while the first hashes: from the third attempt of a key
// its next one waits, doubling from 0.5 s up to a cap. A success takes its own attempt back
// and clears the account key; an attempt the lobby could not judge (its database was down)
// is taken back from both. Entries that have cooled down are forgotten.
class CLoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Zero when the attempt may go ahead (it is then counted); else how long to wait. An empty
    // account key is not looked at (the device's owner is not slowed by strangers).
    Clock::duration Begin(const std::string& account, const std::string& prefix,
                          Clock::time_point now);
    void Succeeded(const std::string& account, const std::string& prefix);
    void NotCounted(const std::string& account, const std::string& prefix);
    void Sweep(Clock::time_point now);

    static constexpr int kFreeAttempts = 2;
    static constexpr auto kFirstDelay = std::chrono::milliseconds(500);
    static constexpr auto kMaxDelay = std::chrono::seconds(60);

private:
    struct Entry {
        int attempts = 0;
        Clock::time_point last{};    // when the latest counted attempt began
        Clock::time_point before{};  // the one before: what a taken-back attempt restores
    };
    using Map = std::unordered_map<std::string, Entry>;
    static Clock::duration DelayAfter(int attempts);
    static Clock::duration Remaining(const Map& map, const std::string& key, Clock::time_point now);
    static void Count(Entry& e, Clock::time_point now);
    static void TakeBack(Map& map, const std::string& key);

    Map accounts_;
    Map prefixes_;
};

}  // namespace kelt::lobby
