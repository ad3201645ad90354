/*
 * Plays 200 seeded deals in step on rules::CRound and on CDealState. Each move comes from the
 * state's own list or from the medium level's rule, goes to the round as cards and only then to
 * the state, so a move the round refuses fails at once. Chair and lead are compared before every
 * move, flags and units at the end.
 */
#include "strategy/deal_state.h"

#include <gtest/gtest.h>

#include <random>

#include "rules/round.h"
#include "strategy/medium_player.h"

namespace kelt::strategy {
namespace {

std::span<const rules::CardCode> HandSpan(const rules::CRound& round, int chair) {
    return std::span(round.HandOf(chair).data(), static_cast<std::size_t>(round.HandCount(chair)));
}

// The search's deal keeps turns, tricks and the settlement exactly as the server's round does:
// the same seeded deals, played by the same moves (a random legal one, or the rule's), end with
// the same chairs to move at every step and the same flags and units.
TEST(DealState, FollowsTheServersRoundMoveForMove) {
    std::mt19937_64 random(11);
    std::vector<int> moves;
    std::vector<int> scratch;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const int banker = rules::DrawFirstBanker(seed);
        rules::CRound round;
        ASSERT_TRUE(round.Start(seed, banker));
        const bool shown = seed % 2 == 0;
        ASSERT_EQ(round.ShowBlackFive(round.Partner(), shown), rules::RR_OK);
        // The state gets rank counts, not cards; suits matter only when a move is turned into
        // cards for the round.
        std::array<RankCounts, rules::kChairs> hands{};
        for (int c = 0; c < rules::kChairs; ++c)
            hands[static_cast<std::size_t>(c)] = CountRanks(HandSpan(round, c));
        TurnState turn;
        turn.Start(banker);
        CDealState state(hands, turn, banker, round.Partner(), shown);
        while (round.IsRunning()) {
            ASSERT_FALSE(state.Over());
            ASSERT_EQ(state.Turn().current, round.CurrentChair());
            ASSERT_EQ(state.Turn().leading, round.IsLeading());
            const int chair = round.CurrentChair();
            state.Moves(moves);
            ASSERT_FALSE(moves.empty());
            int move = moves[random() % moves.size()];
            // Seeds divisible by 3 play by the rule, even ones show the black five, so every mix
            // occurs: 6 does both, 3 only the first.
            if (seed % 3 == 0) {
                MoveSituation s;
                s.hand = state.Hand(chair);
                s.handCards = round.HandCount(chair);
                s.leading = round.IsLeading();
                s.tableShape = state.Turn().tableShape;
                // A negative TableChair means there is no play to answer; it is tested first so
                // that SameSide never gets it.
                s.tableRelation =
                    round.TableChair() >= 0 && state.SameSide(chair, round.TableChair()) ? 1 : -1;
                move = ChooseByRule(s, scratch);
            }
            rules::TurnResult result;
            if (move == kPass) {
                ASSERT_EQ(round.Pass(chair, result), rules::RR_OK);
            } else {
                const std::vector<rules::CardCode> cards =
                    CardsForShape(CPlayCatalog::Instance().Shape(move), HandSpan(round, chair));
                ASSERT_EQ(round.Play(chair, cards.data(), static_cast<int>(cards.size()), result),
                          rules::RR_OK);
            }
            state.Apply(move);
        }
        // The loop ends with the round, so the state has to be over after the very same move.
        ASSERT_TRUE(state.Over());
        EXPECT_EQ(state.Flags(), round.Result().flags) << "seed " << seed;
        EXPECT_EQ(state.Units(), round.Result().units) << "seed " << seed;
    }
}

}  // namespace
}  // namespace kelt::strategy
