#include "strategy/strong_player.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rules/card_text.h"
#include "strategy/medium_player.h"

namespace kelt::strategy {
namespace {

using test::CardCodes;

// An end of a deal in which only the own chair and one other still hold cards: everything
// else has been played, so the position is fully known and its best move can be worked out by
// hand. The banker is chair 0 and his partner, already known, chair 1.
struct EndCase {
    const char* name;
    std::vector<int> finished;  // chairs out, first out first
    int self;
    const char* hand;
    int other;
    const char* otherHand;
    const char* table;  // the other's play to answer; "" when the own chair leads
    const char* best;   // the only move that does not lose
};

DealView ViewOf(const EndCase& c) {
    DealView v;
    v.self = c.self;
    v.banker = 0;
    v.hand = CardCodes(c.hand);
    const std::vector<rules::CardCode> other = CardCodes(c.otherHand);
    const std::vector<rules::CardCode> table = CardCodes(c.table);
    v.played.set();
    for (rules::CardCode code : v.hand) v.played.reset(static_cast<std::size_t>(code));
    for (rules::CardCode code : other) v.played.reset(static_cast<std::size_t>(code));
    v.shownBy = 1;
    if (v.played.test(rules::kBlackFive))
        v.fivePlayedBy = 1;
    v.turn.left.fill(0);
    v.turn.left[static_cast<std::size_t>(c.self)] = static_cast<std::int8_t>(v.hand.size());
    v.turn.left[static_cast<std::size_t>(c.other)] = static_cast<std::int8_t>(other.size());
    for (int chair : c.finished)
        v.turn.order[static_cast<std::size_t>(v.turn.finished++)] = static_cast<std::int8_t>(chair);
    v.turn.current = static_cast<std::int8_t>(c.self);
    v.turn.leading = table.empty();
    if (!table.empty()) {
        v.turn.tableChair = static_cast<std::int8_t>(c.other);
        v.turn.tableShape = static_cast<std::int16_t>(CPlayCatalog::Instance().ShapeOf(table));
        v.turn.pending = 1;
        v.tableCards = table;
    }
    v.complete = true;
    return v;
}

std::vector<rules::CardCode> Sorted(std::vector<rules::CardCode> cards) {
    std::sort(cards.begin(), cards.end());
    return cards;
}

class StrongPlayerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(StrongPlayerEnd, FindsTheOnlyMoveThatDoesNotLose) {
    const EndCase& c = GetParam();
    PlayerOptions options;
    options.budget = {200, 0};
    CStrongPlayer player(options);
    const Decision d = player.Choose(ViewOf(c));
    EXPECT_FALSE(d.pass);
    EXPECT_EQ(Sorted(d.cards), Sorted(CardCodes(c.best)));
}

// Banker and an opponent out first and second, then another opponent: the partner going out
// next wins for the banker's side; the last opponent going out first draws.
INSTANTIATE_TEST_SUITE_P(
    Ends, StrongPlayerEnd,
    ::testing::Values(
        // Leading the single 9 lets the partner out with his 10; the pair of 4s he cannot
        // answer, and the 9 follows.
        EndCase{"LeadThePairTheOtherCannotAnswer", {0, 2, 3}, 4, "4D 4C 9S", 1, "10H", "", "4D 4C"},
        // The J is beaten by the partner's last card; only the bomb keeps the lead.
        EndCase{"BombWhenTheCheapBeatLosesTheLead",
                {0, 2, 3},
                4,
                "JD 9D 9C 9H 9S",
                1,
                "KH",
                "10H",
                "9D 9C 9H 9S"},
        // The 7 would be beaten by his 8; the 9 holds and the 7 goes out after it.
        EndCase{"BeatHighWhenTheLowCardWouldBeBeaten", {0, 2, 3}, 4, "7D 9S", 1, "8D", "6H", "9S"}),
    [](const auto& param) { return std::string(param.param.name); });

// The rule the medium level plays misses the last two: it answers with its cheapest card.
TEST(StrongPlayerEnd, TheMediumRuleLosesWhereTheSearchDoesNot) {
    const EndCase bomb{"", {0, 2, 3}, 4, "JD 9D 9C 9H 9S", 1, "KH", "10H", ""};
    CMediumPlayer medium;
    EXPECT_EQ(medium.Choose(ViewOf(bomb)).cards, CardCodes("JD"));
}

struct ShowCase {
    const char* name;
    const char* hand;  // the banker's eleven cards, the black five among them: he plays alone
    bool show;
};

class StrongPlayerShow : public ::testing::TestWithParam<ShowCase> {};

TEST_P(StrongPlayerShow, ShowsTheBlackFiveOnlyWithAHandThatWins) {
    const ShowCase& c = GetParam();
    CDealTracker tracker;
    tracker.Start(0, 0, CardCodes(c.hand));
    PlayerOptions options;
    options.budget = {800, 0};
    CStrongPlayer player(options);
    EXPECT_EQ(player.ShowBlackFive(tracker.View()), c.show);
}

INSTANTIATE_TEST_SUITE_P(
    Hands, StrongPlayerShow,
    ::testing::Values(ShowCase{"AllFivesAndThrees", "5S 5H 5D 5C 3S 3H 3D 3C 2S 2H 2D", true},
                      ShowCase{"NothingButLowCards", "5S 4D 4C 6H 7D 8C 9H 10D JC 6D 7C", false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelt::strategy
