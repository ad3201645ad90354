#pragma once

#include <cstdint>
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

// Reads "kelt-arena [options]"; false with a message for anything it does not know.
bool ParseArenaOptions(const std::vector<std::string>& args, ArenaOptions& options,
                       std::string& error);
const char* ArenaUsage();

}  // namespace kelt::arena
