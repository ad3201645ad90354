#pragma once

// Whose turn it is and what lies on the table, kept the way the game server keeps it: after a
// play every other chair still holding cards answers once; when all of them have passed, the
// owner of the play leads again (the next chair after him when he is out).

#include <array>
#include <cstdint>

#include "rules/cards.h"

namespace kelt::strategy {

struct TurnState {
    std::array<std::int8_t, rules::kChairs> left{};                     // cards in hand
    std::array<std::int8_t, rules::kChairs> order{-1, -1, -1, -1, -1};  // finishing order
    std::int8_t finished = 0;
    std::int8_t current = -1;
    std::int8_t tableChair = -1;  // who laid the play on the table
    std::int16_t tableShape = -1;
    std::int8_t pending = 0;  // chairs still to answer the play on the table
    bool leading = true;

    // A fresh deal: the banker and the next chair hold eleven cards, the others ten.
    void Start(int banker);
    // A chair laid `count` cards of `shape`; he may have gone out. Call Continue unless the
    // round was settled by it.
    void Played(int chair, int count, int shape);
    void Continue(int chair);
    void Passed(int chair);
    int NextHolding(int chair) const;
    bool Out(int chair) const { return left[static_cast<std::size_t>(chair)] == 0; }
};

}  // namespace kelt::strategy
