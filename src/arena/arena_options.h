#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strategy/computer_player.h"

namespace kelt::arena {

struct ArenaOptions {
    int deals = 1000;  // distinct deals; each is played once for every seating
    std::uint64_t seed = 1;
    std::vector<strategy::Level> players = {strategy::Level::Strong, strategy::Level::Basic,
                                            strategy::Level::Basic, strategy::Level::Basic,
                                            strategy::Level::Basic};
    strategy::SearchBudget budget{400, 0};  // no time limit: a seed replays the same games
    int basePoints = 1;                     // points per unit, as the server's default room
    int progressEvery = 0;                  // deals between progress lines on stderr, 0 none
};

// Reads the options; nullopt when the tournament is to run, else the exit status (the help,
// or the problem with the usage, already printed).
std::optional<int> ParseArenaOptions(const std::vector<std::string>& args, ArenaOptions& options);

}  // namespace kelt::arena
