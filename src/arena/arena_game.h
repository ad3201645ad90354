#pragma once

// One game played by five computer players through the server's own round (rules/round.h):
// every chair decides from what it has seen, the round checks each play as the server does.

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "rules/deal.h"
#include "rules/round.h"
#include "strategy/computer_player.h"

namespace kelt::arena {

struct MoveTime {
    int chair = -1;
    std::chrono::nanoseconds spent{};
};

struct GameRecord {
    rules::RoundResult result;
    bool shown = false;
    int refused = 0;     // decisions the round refused (the round then acted for the chair)
    int mismatches = 0;  // times a chair's picture of the turn disagreed with the round
    std::vector<MoveTime> moves;
};

// `players[c]` plays chair c.
GameRecord PlayGame(const rules::Deck& deck, int banker,
                    const std::array<strategy::IComputerPlayer*, rules::kChairs>& players);

}  // namespace kelt::arena
