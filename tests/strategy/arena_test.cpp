#include <gtest/gtest.h>

#include <numeric>

#include "arena/arena_game.h"
#include "arena/tournament.h"

namespace kelt::arena {
namespace {

// Every level only ever makes plays the server's round accepts, each chair's picture of the
// turn stays the round's, and every game ends settled with units summing to zero.
TEST(ArenaGame, EveryLevelPlaysOnlyWhatTheRoundAccepts) {
    strategy::PlayerOptions options;
    options.budget = {60, 0};
    std::array<std::unique_ptr<strategy::IComputerPlayer>, rules::kChairs> owned;
    std::array<strategy::IComputerPlayer*, rules::kChairs> players{};
    const strategy::Level levels[] = {strategy::Level::Strong, strategy::Level::Basic,
                                      strategy::Level::Medium, strategy::Level::Basic,
                                      strategy::Level::Strong};
    for (int c = 0; c < rules::kChairs; ++c) {
        owned[static_cast<std::size_t>(c)] = strategy::MakeComputerPlayer(levels[c], options);
        players[static_cast<std::size_t>(c)] = owned[static_cast<std::size_t>(c)].get();
    }
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const GameRecord game =
            PlayGame(rules::ShuffleDeck(seed), rules::DrawFirstBanker(seed), players);
        EXPECT_EQ(game.refused, 0) << "seed " << seed;
        EXPECT_EQ(game.mismatches, 0) << "seed " << seed;
        EXPECT_NE(game.result.flags, 0) << "seed " << seed;
        EXPECT_EQ(std::accumulate(game.result.units.begin(), game.result.units.end(), 0), 0);
    }
}

TEST(Tournament, ASeedReplaysTheSameFigures) {
    ArenaOptions options;
    options.deals = 6;
    options.seed = 9;
    options.players = {strategy::Level::Strong, strategy::Level::Medium, strategy::Level::Basic,
                       strategy::Level::Basic, strategy::Level::Medium};
    options.budget = {60, 0};
    const TournamentReport a = RunTournament(options);
    const TournamentReport b = RunTournament(options);
    ASSERT_EQ(a.levels.size(), 3U);
    EXPECT_EQ(a.games, 30);
    for (std::size_t i = 0; i < a.levels.size(); ++i) {
        EXPECT_EQ(a.levels[i].units.mean, b.levels[i].units.mean);
        EXPECT_EQ(a.levels[i].won, b.levels[i].won);
    }
    EXPECT_EQ(a.bankerSideWon, b.bankerSideWon);
    // Zero-sum over the seats: the levels' mean units weighted by their seats add up to 0.
    double sum = 0.0;
    for (const LevelFigures& f : a.levels) sum += f.units.mean * f.seats;
    EXPECT_NEAR(sum, 0.0, 1e-9);
}

}  // namespace
}  // namespace kelt::arena
