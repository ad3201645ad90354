/*
 * Keeps attempt counts in two maps, by account key and by address prefix, and turns them into
 * waiting times. Begin counts an attempt as it starts; Succeeded or NotCounted then takes it back,
 * and one reported to neither stays counted as a failure. Nothing here takes a lock, so calls on
 * one object must not overlap.
 */
#include "lobby/login_throttle.h"

#include <algorithm>

namespace kelt::lobby {

CLoginThrottle::Clock::duration CLoginThrottle::DelayAfter(int attempts) {
    if (attempts <= kFreeAttempts) {
        return Clock::duration::zero();
    }
    auto delay = std::chrono::duration_cast<Clock::duration>(kFirstDelay);
    // After 3 attempts the delay is 0.5 s, after 4 it is 1 s, after 9 it is 32 s; after 10 it
    // reaches 64 s and is cut to 60. The loop ends once the cap is reached, so a huge count cannot
    // overflow the duration.
    for (int i = kFreeAttempts + 1; i < attempts && delay < kMaxDelay; ++i) {
        delay *= 2;
    }
    return std::min<Clock::duration>(delay, kMaxDelay);
}

CLoginThrottle::Clock::duration CLoginThrottle::Remaining(const Map& map, const std::string& key,
                                                          Clock::time_point now) {
    const auto it = map.find(key);
    if (it == map.end()) {
        return Clock::duration::zero();
    }
    const auto until = it->second.last + DelayAfter(it->second.attempts);
    return until > now ? until - now : Clock::duration::zero();
}

CLoginThrottle::Clock::duration CLoginThrottle::Begin(const std::string& account,
                                                      const std::string& prefix,
                                                      Clock::time_point now) {
    const auto wait =
        std::max(account.empty() ? Clock::duration::zero() : Remaining(accounts_, account, now),
                 Remaining(prefixes_, prefix, now));
    // An attempt told to wait is not counted, so asking again early does not lengthen the wait.
    if (wait > Clock::duration::zero()) {
        return wait;
    }
    if (!account.empty()) {
        Count(accounts_[account], now);
    }
    Count(prefixes_[prefix], now);
    return Clock::duration::zero();
}

void CLoginThrottle::Count(Entry& e, Clock::time_point now) {
    ++e.attempts;
    e.before = e.last;
    e.last = now;
}

// A success or an attempt not judged neither counts nor starts the next delay.
void CLoginThrottle::TakeBack(Map& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) {
        return;
    }
    // A count back at zero leaves nothing to remember. Otherwise the delay is again measured from
    // the attempt before.
    if (--it->second.attempts <= 0) {
        map.erase(it);
        return;
    }
    it->second.last = it->second.before;
}

void CLoginThrottle::Succeeded(const std::string& account, const std::string& prefix) {
    // The prefix gets back only this one attempt: a log-in to one account does not wipe out
    // failures on others from the same prefix.
    accounts_.erase(account);
    TakeBack(prefixes_, prefix);
}

void CLoginThrottle::NotCounted(const std::string& account, const std::string& prefix) {
    if (!account.empty()) {
        TakeBack(accounts_, account);
    }
    TakeBack(prefixes_, prefix);
}

void CLoginThrottle::Sweep(Clock::time_point now) {
    // A key is forgotten a while after its last delay ran out.
    const auto cold = [now](const auto& item) {
        return item.second.last + DelayAfter(item.second.attempts) +
                   std::chrono::duration_cast<Clock::duration>(kMaxDelay) * 10 <
               now;
    };
    std::erase_if(accounts_, cold);
    std::erase_if(prefixes_, cold);
}

}  // namespace kelt::lobby
