/*
 * Turns the arena's command line into ArenaOptions for the tournament. Each option is registered
 * with a reader that checks its text and writes one field, so a field whose option is absent keeps
 * the default given in ArenaOptions. Plain numbers go through the shared integer reader with their
 * bounds, while the seed and the line-up have readers of their own here, which refuse bad text by
 * returning false.
 */
#include "arena/arena_options.h"

#include <sstream>

#include "platform/command_line.h"
#include "rules/cards.h"

namespace kelt::arena {

namespace {

// The list is built aside and handed over only when every word is a level and there is one per
// chair, so a refused list leaves players as it was. With five chairs, "strong,basic" gives two
// levels and is refused.
bool ParsePlayers(const std::string& text, std::vector<strategy::Level>& players) {
    std::vector<strategy::Level> parsed;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        strategy::Level level;
        if (!strategy::ParseLevel(word, level))
            return false;
        parsed.push_back(level);
    }
    if (parsed.size() != static_cast<std::size_t>(rules::kChairs))
        return false;
    players = parsed;
    return true;
}

// Digits only, because stoull would also take a sign or leading blanks. The limit of 19 digits
// keeps it from throwing: the largest such number, 9999999999999999999, is below 2^64.
bool ParseSeed(const std::string& text, std::uint64_t& seed) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 19)
        return false;
    seed = std::stoull(text);
    return true;
}

}  // namespace

std::optional<int> ParseArenaOptions(const std::vector<std::string>& args, ArenaOptions& options) {
    platform::CCommandLine commandLine({
        .program = "kelt-arena",
        .synopses = {"[OPTION]..."},
        .summary = "Computer players of kelt against each other, whole deals in one process "
                   "through the game server's own round. Every deal is played once for each of "
                   "the five seatings of the players over the chairs (a duplicate tournament); "
                   "the report gives each level's mean units and points per game with a 95 % "
                   "interval, the wins by side and the time per move.",
        .notes = {"A seed replays the same games unless --max-ms limits the search by time."},
    });
    commandLine
        .Value("--deals", "N", "distinct deals to play, each five times (1000)",
               platform::IntInto(&options.deals, 1, 100000000))
        .Value("--seed", "N", "the seed of the deals and of the search (1)",
               [&options](const std::string& v) { return ParseSeed(v, options.seed); })
        .Value(
            "--players", "L,L,L,L,L",
            "the five players by level: basic, medium or strong (strong,basic,basic,basic,basic)",
            [&options](const std::string& v) { return ParsePlayers(v, options.players); })
        .Value("--playouts", "N", "the strong level's playouts per move (400)",
               platform::IntInto(&options.budget.playouts, 1, 100000000))
        .Value("--max-ms", "N", "the most the strong level thinks per move, 0 no limit (0)",
               platform::IntInto(&options.budget.maxMillis, 0, 600000))
        .Value("--base-points", "N", "points per unit, as the room's base amount (1)",
               platform::IntInto(&options.basePoints, 0, 1000000))
        .Value("--progress", "N", "a progress line on standard error every N deals (none)",
               platform::IntInto(&options.progressEvery, 0, 100000000));
    return commandLine.Parse(args);
}

}  // namespace kelt::arena
