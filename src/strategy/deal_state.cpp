/*
 * Holds a deal as rank counts per chair and advances it move by move. Moves lists what the chair
 * to move may do, Apply carries out one of those, and the turn state passes between them until a
 * settlement ends the deal.
 */
#include "strategy/deal_state.h"

namespace kelt::strategy {

CDealState::CDealState(const std::array<RankCounts, rules::kChairs>& hands, const TurnState& turn,
                       int banker, int partner, bool shown)
    : hands_(hands), turn_(turn), banker_(banker), partner_(partner), shown_(shown) {}

void CDealState::Moves(std::vector<int>& out) const {
    if (Over() || turn_.current < 0) {
        out.clear();
        return;
    }
    // Shape -1 asks for leads, with no play to beat; a pass is offered just to a chair that isn't
    // leading.
    CPlayCatalog::Instance().Moves(Hand(turn_.current), turn_.leading ? -1 : turn_.tableShape, out);
    if (!turn_.leading)
        out.push_back(kPass);
}

void CDealState::Apply(int move) {
    const int chair = turn_.current;
    if (move == kPass) {
        turn_.Passed(chair);
        return;
    }
    const PlayShape& shape = CPlayCatalog::Instance().Shape(move);
    RankCounts& hand = hands_[static_cast<std::size_t>(chair)];
    for (int r = 1; r < kRanks; ++r) {
        // The move must fit the hand: the counts are unsigned bytes and would wrap below zero.
        if (shape.Uses(r))
            hand[static_cast<std::size_t>(r)] =
                static_cast<std::uint8_t>(hand[static_cast<std::size_t>(r)] - shape.groupSize);
    }
    // The finishing order can settle the deal only when this play added a chair to it, so other
    // plays skip the test.
    const int before = turn_.finished;
    turn_.Played(chair, shape.count, move);
    if (turn_.finished != before) {
        std::array<std::int32_t, rules::kChairs> order{};
        for (int i = 0; i < turn_.finished; ++i)
            order[static_cast<std::size_t>(i)] = turn_.order[static_cast<std::size_t>(i)];
        flags_ = rules::SettleOrder(order.data(), turn_.finished, banker_, partner_, shown_);
        if (flags_ != 0) {
            rules::SettlementUnits(flags_, banker_, partner_, units_);
            // With no chair to move, Moves returns an empty list.
            turn_.current = -1;
            return;
        }
    }
    turn_.Continue(chair);
}

}  // namespace kelt::strategy
