#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "rules/cards.h"

namespace kelt::table {

// The card counter: how many cards of each rank this player has not seen yet in the deal,
// counted from the own hand and every play. After a restore the plays before it are unknown,
// so the count is marked incomplete until the next deal.
class CCardCounter {
public:
    static constexpr int kRanks = 13;  // ranks 1..13 (4, 5, ..., K, A, 2, 3)

    void NewDeal(std::span<const std::int32_t> ownHand);
    // A restored table: the own hand and what lies on the table are all that is known.
    void Restored(std::span<const std::int32_t> ownHand);
    void Seen(std::span<const std::int32_t> cards);

    // Cards of `rank` (1..13) not seen yet; 0 for any other rank.
    int Unseen(int rank) const;
    int UnseenTotal() const { return rules::kDeckSize - static_cast<int>(seen_.count()); }
    bool Complete() const { return complete_; }

private:
    std::bitset<rules::kDeckSize> seen_;
    bool complete_ = true;
};

}  // namespace kelt::table
