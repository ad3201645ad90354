/*
 * Keeps two tables of failed log-ins, one by account and one by address, and turns each count into
 * a time before which the next attempt must wait. Failed raises both counts, WaitFor reads both
 * and Sweep discards old entries. Callers pass in the time, and must do so from one clock for the
 * results to agree. The file also holds the checks for account names and passwords.
 */
#include "lobby/login_throttle.h"

#include <algorithm>

#include "platform/gbk.h"

namespace kelt::lobby {

// A key without an entry and one whose delay has run out both give zero, so the result is not
// negative.
CLoginThrottle::Clock::duration CLoginThrottle::Remaining(
    const std::unordered_map<std::string, Entry>& map, const std::string& key,
    Clock::time_point now) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.next <= now) {
        return Clock::duration::zero();
    }
    return it->second.next - now;
}

CLoginThrottle::Clock::duration CLoginThrottle::WaitFor(const std::string& account,
                                                        const std::string& address,
                                                        Clock::time_point now) const {
    // The longer wait wins: 2 s left on the account and 8 s on the address give 8 s.
    return std::max(Remaining(accounts_, account, now), Remaining(addresses_, address, now));
}

void CLoginThrottle::Bump(Entry& e, Clock::time_point now) {
    ++e.failures;
    if (e.failures <= kFreeFailures) {
        return;
    }
    auto delay = std::chrono::duration_cast<Clock::duration>(kFirstDelay);
    // The third failure waits 500 ms, the fourth 1 s, the ninth 32 s; the tenth reaches 64 s and
    // is cut to 60. The loop stops once the cap is reached, so a large count cannot overflow the
    // delay.
    for (int i = kFreeFailures + 1; i < e.failures && delay < kMaxDelay; ++i) {
        delay *= 2;
    }
    e.next = now + std::min<Clock::duration>(delay, kMaxDelay);
}

void CLoginThrottle::Failed(const std::string& account, const std::string& address,
                            Clock::time_point now) {
    Bump(accounts_[account], now);
    Bump(addresses_[address], now);
}

void CLoginThrottle::Succeeded(const std::string& account) {
    accounts_.erase(account);
}

void CLoginThrottle::Sweep(Clock::time_point now) {
    // A key is forgotten a while after its last delay ran out.
    const auto cold = [now](const auto& item) {
        return item.second.next + std::chrono::duration_cast<Clock::duration>(kMaxDelay) * 10 < now;
    };
    std::erase_if(accounts_, cold);
    std::erase_if(addresses_, cold);
}

bool IsValidAccountName(const std::string& utf8) {
    std::string gbk;
    // Sixteen Chinese characters take 32 bytes in GBK and fail here, though the count below would
    // allow them; fifteen fit.
    if (!platform::Utf8ToGbk(utf8, gbk) || gbk.empty() || gbk.size() > 31) {
        return false;
    }
    size_t characters = 0;
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
        // UTF-8 continuation bytes look like 10xxxxxx, so counting the others counts characters,
        // not bytes.
        if ((c & 0xc0) != 0x80) {
            ++characters;
        }
    }
    const auto blank = [](char c) { return c == ' '; };
    // The count is tested first, so front() and back() are not reached with an empty string.
    return characters >= 2 && characters <= 16 && !blank(utf8.front()) && !blank(utf8.back());
}

bool IsValidPassword(const std::string& password) {
    return password.size() >= 8 && password.size() <= 128;
}

}  // namespace kelt::lobby
