#pragma once

// A whole deal with every hand known, by rank counts: what the search plays forward. Moves are
// shape indices of the play catalogue or kPass; the sides and the settlement are the rules'.

#include <array>
#include <cstdint>
#include <vector>

#include "rules/settlement.h"
#include "strategy/play_catalog.h"
#include "strategy/turn_state.h"

namespace kelt::strategy {

class CDealState {
public:
    // `partner` holds the black five (== banker when he plays alone). The turn state says who
    // is to move and what lies on the table.
    CDealState(const std::array<RankCounts, rules::kChairs>& hands, const TurnState& turn,
               int banker, int partner, bool shown);

    // The moves of the chair to move: the shapes its hand covers (beating the table when it
    // follows) and, when following, kPass.
    void Moves(std::vector<int>& out) const;
    // Plays a move of the chair to move; the caller only passes moves Moves() gave.
    void Apply(int move);

    bool Over() const { return flags_ != 0; }
    std::int32_t Flags() const { return flags_; }
    const rules::ChairUnits& Units() const { return units_; }
    const TurnState& Turn() const { return turn_; }
    const RankCounts& Hand(int chair) const { return hands_[static_cast<std::size_t>(chair)]; }
    int Banker() const { return banker_; }
    int Partner() const { return partner_; }
    bool SameSide(int a, int b) const {
        return rules::SideOfChair(a, banker_, partner_) == rules::SideOfChair(b, banker_, partner_);
    }
    void SetShown(bool shown) { shown_ = shown; }

private:
    std::array<RankCounts, rules::kChairs> hands_;
    TurnState turn_;
    int banker_;
    int partner_;
    bool shown_;
    std::int32_t flags_ = 0;
    rules::ChairUnits units_{};
};

}  // namespace kelt::strategy
