/*
 * Advances the turn through leads, answers and passes. Played records a play and Continue then
 * opens the round of answers, so they belong together in that order unless the play ended the
 * deal. Passed counts the answers down and hands the lead back when none is pending. A count of
 * zero in left is what marks a chair as out.
 */
#include "strategy/turn_state.h"

#include "rules/deal.h"

namespace kelt::strategy {

void TurnState::Start(int banker) {
    for (int c = 0; c < rules::kChairs; ++c) {
        const bool eleven = c == banker || c == rules::NextChair(banker);
        left[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(eleven ? 11 : 10);
    }
    order.fill(-1);
    finished = 0;
    current = static_cast<std::int8_t>(banker);
    tableChair = -1;
    tableShape = -1;
    pending = 0;
    leading = true;
}

void TurnState::Played(int chair, int count, int shape) {
    auto& held = left[static_cast<std::size_t>(chair)];
    held = static_cast<std::int8_t>(held - count);
    if (held <= 0) {
        held = 0;
        order[static_cast<std::size_t>(finished++)] = static_cast<std::int8_t>(chair);
    }
    tableChair = static_cast<std::int8_t>(chair);
    tableShape = static_cast<std::int16_t>(shape);
}

void TurnState::Continue(int chair) {
    pending = 0;
    for (int c = 0; c < rules::kChairs; ++c)
        pending = static_cast<std::int8_t>(pending + (c != chair && !Out(c) ? 1 : 0));
    leading = false;
    current = static_cast<std::int8_t>(NextHolding(chair));
}

void TurnState::Passed(int chair) {
    if (--pending > 0) {
        current = static_cast<std::int8_t>(NextHolding(chair));
        return;
    }
    // Reads tableChair before it is reset below; an owner who went out with this play gives the
    // lead to the next chair holding cards.
    current = static_cast<std::int8_t>(Out(tableChair) ? NextHolding(tableChair) : tableChair);
    leading = true;
    tableChair = -1;
    tableShape = -1;
}

int TurnState::NextHolding(int chair) const {
    // The search starts after the chair and reaches the chair itself last, so it can return the
    // same chair; -1 means nobody holds cards.
    int c = chair;
    for (int i = 0; i < rules::kChairs; ++i) {
        c = rules::NextChair(c);
        if (!Out(c))
            return c;
    }
    return -1;
}

}  // namespace kelt::strategy
