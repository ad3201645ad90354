/*
 * Keeps the times of each key's recent uses, oldest first, and refuses another while the limit is
 * reached within the window. Times passed in must not run backwards, because expiry looks only at
 * the front.
 */
#include "lobby/prefix_budget.h"

namespace kelt::lobby {

void CPrefixBudget::Expire(std::deque<Clock::time_point>& uses, Clock::time_point now) const {
    // A use exactly one window old no longer counts.
    while (!uses.empty() && uses.front() + window_ <= now) {
        uses.pop_front();
    }
}

bool CPrefixBudget::Take(const std::string& key, Clock::time_point now) {
    auto& uses = uses_[key];
    Expire(uses, now);
    if (static_cast<int>(uses.size()) >= limit_) {
        return false;
    }
    uses.push_back(now);
    return true;
}

void CPrefixBudget::GiveBack(const std::string& key) {
    const auto it = uses_.find(key);
    if (it != uses_.end() && !it->second.empty()) {
        it->second.pop_back();
    }
}

void CPrefixBudget::Sweep(Clock::time_point now) {
    for (auto it = uses_.begin(); it != uses_.end();) {
        Expire(it->second, now);
        it = it->second.empty() ? uses_.erase(it) : std::next(it);
    }
}

}  // namespace kelt::lobby
