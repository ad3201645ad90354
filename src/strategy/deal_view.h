#pragma once

// What one chair has seen of a deal: its own hand, every card played and by whom, the passes,
// whether and by whom the black five was shown, and the turn as the table keeps it. The
// computer players decide from this alone.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "rules/cards.h"
#include "strategy/turn_state.h"

namespace kelt::strategy {

struct DealView {
    int self = -1;
    int banker = -1;
    std::vector<rules::CardCode> hand;  // strongest first
    std::bitset<rules::kDeckSize> played;
    TurnState turn;
    std::vector<rules::CardCode> tableCards;
    int shownBy = -1;       // the chair that showed the black five
    int fivePlayedBy = -1;  // the chair that played it
    bool complete = false;  // seen from the deal's start (not rebuilt after a restore)

    bool HoldsBlackFive() const;
    // The banker's partner as this chair knows him: -1 while he may be any of several chairs.
    int KnownPartner() const;
    // +1 same side, -1 the other side, 0 not known yet.
    int Relation(int chair) const;
};

class CDealTracker {
public:
    void Start(int self, int banker, std::span<const rules::CardCode> hand);
    void Shown(int chair);
    void Played(int chair, std::span<const rules::CardCode> cards);
    void Passed(int chair);
    // The table and the tracker disagree (a restore, a lost message): decisions fall back.
    void Invalidate() { view_.complete = false; }

    const DealView& View() const { return view_; }

private:
    DealView view_;
};

}  // namespace kelt::strategy
