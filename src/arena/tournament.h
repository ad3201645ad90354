#pragma once

// Duplicate tournament: every deal is played once for each of the five seatings of the players
// over the chairs, so that each player meets the same cards in every seat. The figures of a
// player are per game; their confidence intervals come from the per-deal means (the five
// seatings of one deal are not independent of each other, the deals are).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arena/arena_options.h"

namespace kelt::arena {

struct Interval {
    double mean = 0.0;
    double halfWidth = 0.0;  // 95 %: 1.96 standard errors
};

struct LevelFigures {
    strategy::Level level = strategy::Level::Basic;
    int seats = 0;  // seats of the line-up at this level
    long games = 0;
    Interval units;
    Interval points;
    long won = 0, lost = 0, drawn = 0;  // games its side won, lost, drew
    std::array<double, 3> unitsAs{};    // mean units as banker, partner, opponent
    std::array<long, 3> gamesAs{};
    long moves = 0;
    double meanMillis = 0.0, medianMillis = 0.0, maxMillis = 0.0;
};

struct TournamentReport {
    int deals = 0;
    long games = 0;
    long bankerSideWon = 0, otherSideWon = 0, drawn = 0, shown = 0;
    long refused = 0, mismatches = 0;
    std::vector<LevelFigures> levels;
    double seconds = 0.0;
};

TournamentReport RunTournament(const ArenaOptions& options);
std::string FormatReport(const ArenaOptions& options, const TournamentReport& report);

}  // namespace kelt::arena
