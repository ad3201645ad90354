/*
 * Pins how a card code maps to suit, rank and strength, then how card lists become counts. The
 * table tests start from zeroed tables: CountCards fills a suit-by-rank table, and FoldRanks turns
 * that into the per-rank table LowestRank reads, so those calls must keep their order.
 */
#include <gtest/gtest.h>

#include "card_text.h"
#include "rules/count_tables.h"

namespace kelt::rules {
namespace {

using test::Card;
using test::Cards;

struct CodeCase {
    CardCode code;
    int32_t suit;
    int32_t rank;
    int32_t strength;
};

TEST(RulesCards, SuitRankAndStrengthOfCodes) {
    // A code is suit * 13 + rank - 1, so 40 = 3 * 13 + 1 gives suit 3, rank 2. Codes outside 0 to
    // 51 have suit -1 and rank 0.
    const CodeCase cases[] = {
        {0, 0, 1, 1},     // four of diamonds
        {12, 0, 13, 13},  // three of diamonds: the strongest card but the 5
        {11, 0, 12, 12},  // two of diamonds
        {13, 1, 1, 1},    // four of clubs
        {40, 3, 2, 14},   // the black five
        {51, 3, 13, 13},  // three of spades
        {-1, -1, 0, 0},  {52, -1, 0, 0}, {53, -1, 0, 0},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SuitOf(c.code), c.suit);
        EXPECT_EQ(RankOf(c.code), c.rank);
        EXPECT_EQ(RankColumn(c.code), c.rank);
        EXPECT_EQ(CardStrength(c.code), c.strength);
    }
    EXPECT_EQ(Card("5S"), kBlackFive);
}

TEST(RulesCountTables, EmptyEntriesAndJokersCountNothing) {
    const CardCode list[kMaxHand] = {-1, -1, 52, 53, -1, -7, 99, -1, -1, -1, -1};
    SuitRankTable t{};
    RankTable r{};
    EXPECT_EQ(CountCards(list, kMaxHand, t), 0);
    EXPECT_EQ(FoldRanks(t, r), 0);
    EXPECT_EQ(SumSuitRanks(t), 0);
    EXPECT_EQ(SumRanks(r), 0);
    EXPECT_EQ(LowestRank(r), 0);
}

TEST(RulesCountTables, FoldingTheFourSevensGivesOneRank) {
    const Hand sevens = Cards("7D 7C 7H 7S");
    SuitRankTable t{};
    EXPECT_EQ(CountCards(sevens.data(), kMaxHand, t), 4);
    for (int suit = 0; suit < 4; ++suit) {
        // Ranks start at 1 with the 4, so the 7 is column 4; column 0 must stay empty.
        EXPECT_EQ(t[suit * kSuitRankRow + 4], 1);
        EXPECT_EQ(t[suit * kSuitRankRow], 0);
    }
    RankTable r{};
    EXPECT_EQ(FoldRanks(t, r), 4);
    RankTable expected{};
    expected[4] = 4;
    EXPECT_EQ(r, expected);
    EXPECT_EQ(LowestRank(r), 4);
}

TEST(RulesCountTables, OnlyTheFirstNEntriesAreRead) {
    // KH is a real card at index 2, so only the limit of 2 keeps it out.
    const Hand list = Cards("9D 3S KH");
    RankTable r{};
    EXPECT_EQ(CountRanks(list.data(), 2, r), 2);
    EXPECT_EQ(r[RankOf(Card("9D"))], 1);
    EXPECT_EQ(r[RankOf(Card("3S"))], 1);
    EXPECT_EQ(r[RankOf(Card("KH"))], 0);
}

}  // namespace
}  // namespace kelt::rules
