/*
 * Keeps one bit per card code, so a card reported twice counts once, and finds a rank's unseen
 * cards by testing its four suits.
 */
#include "table/card_counter.h"

namespace kelt::table {

void CCardCounter::NewDeal(std::span<const std::int32_t> ownHand) {
    seen_.reset();
    complete_ = true;
    Seen(ownHand);
}

void CCardCounter::Restored(std::span<const std::int32_t> ownHand) {
    // NewDeal() sets complete_ to true, so the flag has to be lowered after it.
    NewDeal(ownHand);
    complete_ = false;
}

void CCardCounter::Seen(std::span<const std::int32_t> cards) {
    for (std::int32_t code : cards) {
        if (rules::IsDeckCard(code))
            seen_.set(static_cast<std::size_t>(code));
    }
}

int CCardCounter::Unseen(int rank) const {
    if (rank < 1 || rank > kRanks)
        return 0;
    int n = 0;
    for (int suit = 0; suit < 4; ++suit) {
        if (!seen_.test(static_cast<std::size_t>(rules::MakeCard(suit, rank))))
            ++n;
    }
    return n;
}

}  // namespace kelt::table
