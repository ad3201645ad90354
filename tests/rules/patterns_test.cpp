#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "card_text.h"
#include "rules/black_five_table_logic.h"

namespace kelt::rules {
namespace {

using test::Cards;

struct ClassifyCase {
    const char* cards;
    int32_t type;
    int32_t value;
};

class RulesClassify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(RulesClassify, TypeAndValue) {
    const ClassifyCase& c = GetParam();
    const Hand list = Cards(c.cards);
    PatternRecord p;
    p.values.fill(77);  // stale contents must be cleared
    const CBlackFiveTableLogic rules = MakeRules();
    EXPECT_EQ(rules.Classify(kMaxHand, list.data(), p), c.type);
    PatternRecord expected;
    if (c.type != PT_NONE) {
        expected.Set(c.type, c.value);
    }
    EXPECT_EQ(p, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesClassify,
    ::testing::Values(
        // singles, pairs, triples: value by rank, the 5 counts 14
        ClassifyCase{"4D", PT_SINGLE, 1}, ClassifyCase{"3S", PT_SINGLE, 13},
        ClassifyCase{"5S", PT_SINGLE, 14}, ClassifyCase{"KD KS", PT_PAIR, 10},
        ClassifyCase{"KD QS", PT_NONE, 0}, ClassifyCase{"4D 6C", PT_NONE, 0},
        ClassifyCase{"5D 5C 5H", PT_TRIPLE, 14}, ClassifyCase{"- 4D - 4C", PT_PAIR, 1},
        ClassifyCase{"X 9D X", PT_SINGLE, 6},
        // straights, with the low end and the 5 gap
        ClassifyCase{"8D 9C 10H", PT_STRAIGHT, 5}, ClassifyCase{"QD KC AH", PT_STRAIGHT, 9},
        ClassifyCase{"3D 4C 5H", PT_STRAIGHT, -1}, ClassifyCase{"2D 3C 4H", PT_STRAIGHT, -2},
        ClassifyCase{"AD 2C 3H", PT_STRAIGHT, -3}, ClassifyCase{"AD 2D 3D 4D 5D", PT_STRAIGHT, -3},
        ClassifyCase{"4D 6C 7H", PT_STRAIGHT, 1}, ClassifyCase{"3D 4C 6H", PT_STRAIGHT, -1},
        ClassifyCase{"4D 5C 6H 7S 8D 9C 10H JS QD KC AH", PT_STRAIGHT, 1},
        ClassifyCase{"KD AC 2H", PT_NONE, 0}, ClassifyCase{"JD QD KD AD 2D", PT_NONE, 0},
        ClassifyCase{"2D 4C 5H", PT_NONE, 0}, ClassifyCase{"AD 3C 4H", PT_NONE, 0},
        ClassifyCase{"4D 5C", PT_NONE, 0}, ClassifyCase{"6D 7C 9H", PT_NONE, 0},
        ClassifyCase{"4D 5C 5H 6S", PT_NONE, 0},
        // bombs: four of a rank, no kicker in this game
        ClassifyCase{"9D 9C 9H 9S", PT_BOMB, 6}, ClassifyCase{"5D 5C 5H 5S", PT_BOMB, 14},
        ClassifyCase{"9D 9C 9H 9S 3D", PT_NONE, 0},
        ClassifyCase{"4D 4C 4H 4S 5D 5C 5H 5S", PT_NONE, 0},
        // pair runs
        ClassifyCase{"7D 7C 8D 8C", PT_PAIR_RUN, 4}, ClassifyCase{"7D 7C 9D 9C", PT_NONE, 0},
        ClassifyCase{"4D 4C 6D 6C", PT_PAIR_RUN, 1}, ClassifyCase{"3D 3C 4D 4C", PT_PAIR_RUN, -1},
        ClassifyCase{"2D 2C 3D 3C 4D 4C", PT_PAIR_RUN, -2},
        ClassifyCase{"6D 6C 7D 7C 8D 8C", PT_PAIR_RUN, 3},
        ClassifyCase{"AD AC 2D 2C 3D 3C", PT_NONE, 0}, ClassifyCase{"2D 2C 3D 3C", PT_NONE, 0},
        ClassifyCase{"7D 7C 8D 8C 8H", PT_NONE, 0},
        // no triple runs in this game
        ClassifyCase{"4D 4C 4H 5D 5C 5H", PT_NONE, 0}));

// Classify decides from one pass over the counts; it must answer exactly as trying the Match
// tests in their order does, also for lists with repeated codes, empty entries and jokers.
TEST(RulesClassifyFastForm, AgreesWithTheMatchOrder) {
    const CBlackFiveTableLogic rules = MakeRules();
    std::mt19937_64 random(2024);
    std::map<int32_t, int> seen;
    for (int i = 0; i < 200000; ++i) {
        Hand list{};
        list.fill(kNoCard);
        const int n = static_cast<int>(random() % (kMaxHand + 1));
        // Half the lists draw any value; the others draw a few neighbouring ranks of the run
        // order (A-2-3-4-...-A), so that runs, groups and repeated codes all turn up.
        static constexpr int32_t kLine[] = {11, 12, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        const bool anyValue = random() % 2 == 0;
        const int start = static_cast<int>(random() % 12);
        const int width = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) {
            if (anyValue) {
                list[k] = static_cast<CardCode>(random() % 56) - 2;
            } else {
                const int32_t rank =
                    kLine[std::min(13, start + static_cast<int>(random() % width))];
                list[k] = MakeCard(static_cast<int32_t>(random() % 4), rank);
            }
        }
        PatternRecord fast;
        PatternRecord reference;
        ASSERT_EQ(rules.Classify(kMaxHand, list.data(), fast),
                  rules.ClassifyByMatching(kMaxHand, list.data(), reference));
        ASSERT_EQ(fast, reference);
        ++seen[fast.Type()];
    }
    for (int32_t type :
         {PT_NONE, PT_SINGLE, PT_PAIR, PT_TRIPLE, PT_STRAIGHT, PT_PAIR_RUN, PT_BOMB}) {
        EXPECT_GT(seen[type], 100) << "type " << type << " hardly drawn";
    }
}

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

class RulesComparePlays : public ::testing::TestWithParam<CompareCase> {};

TEST_P(RulesComparePlays, Answer) {
    const CompareCase& c = GetParam();
    const CBlackFiveTableLogic rules = MakeRules();
    const Hand a = Cards(c.a);
    const Hand b = Cards(c.b);
    PatternRecord pa;
    PatternRecord pb;
    rules.Classify(kMaxHand, a.data(), pa);
    rules.Classify(kMaxHand, b.data(), pb);
    EXPECT_EQ(rules.ComparePlays(kMaxHand, a.data(), pa, b.data(), pb), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesComparePlays,
    ::testing::Values(
        CompareCase{"3D 3C", "KD KC", 1}, CompareCase{"KD KC", "3D 3C", -1},
        CompareCase{"KD KC", "3D", -2}, CompareCase{"4D 5C 6H 7S", "8D 9C 10H", -2},
        CompareCase{"4D 4C 4H", "8D 9C 10H JS QD", 1}, CompareCase{"4D 4C 4H", "4D 4C 4H 4S", -1},
        CompareCase{"5D", "5S", 1}, CompareCase{"5D 5C", "5H 5S", 1},
        CompareCase{"5D 5C", "3H 3S", 1}, CompareCase{"3H 3S", "5D 5C", -1},
        CompareCase{"6D 7D 8D", "6C 7C 8C", 0}, CompareCase{"9D 10D JD", "6C 7C 8C", 1},
        CompareCase{"4D 5C 6H", "3D 4C 5H", 1}, CompareCase{"3D 4C 5H", "2D 3C 4H", 1},
        CompareCase{"AD 2C 3H", "2D 3C 4H", -1}, CompareCase{"4D 6C 7H", "3D 4C 5H", 1},
        CompareCase{"9D 9C 9H", "7D 7C 7H", 1}, CompareCase{"7D 7C 7H", "9D 9C 9H", -1},
        CompareCase{"7D 7C 7H", "7D 7C 7S", 0}, CompareCase{"7D 7C 7H 7S", "5D 5C 5H", 1},
        CompareCase{"9D 9C 9H 9S", "7D 7C 7H 7S", 1}, CompareCase{"7D 7C 7H 7S", "9D 9C 9H 9S", -1},
        CompareCase{"3D", "4D 4C 4H 4S", -1}, CompareCase{"4D 4C 6D 6C", "7D 7C 8D 8C", -1},
        CompareCase{"6D 6C 7D 7C 8D 8C", "7D 7C 8D 8C", -2},
        // a selection that is no pattern compares with nothing, and loses to a triple or bomb
        CompareCase{"4D 6C", "KD", -2}, CompareCase{"4D 6C", "KD KC KH", -1}));

TEST(RulesCompareCards, FivesBeatEachOtherAndSuitsNeverMatter) {
    using test::Card;
    const CBlackFiveTableLogic rules = MakeRules();
    EXPECT_EQ(rules.CompareCards(Card("4C"), Card("4H")), 0);
    EXPECT_EQ(rules.CompareCards(Card("5D"), Card("5S")), 1);
    EXPECT_EQ(rules.CompareCards(Card("5S"), Card("5D")), 1);
    EXPECT_EQ(rules.CompareCards(Card("3D"), Card("2S")), 1);
    EXPECT_EQ(rules.CompareCards(Card("5H"), Card("3S")), 1);
    EXPECT_EQ(rules.CompareCards(Card("4D"), Card("6D")), -1);
}

// CompareCards is defined as classifying two one-card lists of 64 entries and comparing the
// plays; the direct form must answer the same for every code the view can hand over.
TEST(RulesCompareCards, AgreesWithComparingOneCardPlays) {
    const CBlackFiveTableLogic rules = MakeRules();
    for (CardCode a = -1; a <= 53; ++a) {
        for (CardCode b = -1; b <= 53; ++b) {
            CardCode la[kCompareListSize];
            CardCode lb[kCompareListSize];
            std::fill(std::begin(la), std::end(la), kNoCard);
            std::fill(std::begin(lb), std::end(lb), kNoCard);
            la[0] = a;
            lb[0] = b;
            PatternRecord pa;
            PatternRecord pb;
            rules.Classify(kCompareListSize, la, pa);
            rules.Classify(kCompareListSize, lb, pb);
            ASSERT_EQ(rules.CompareCards(a, b),
                      rules.ComparePlays(kCompareListSize, la, pa, lb, pb))
                << a << " against " << b;
        }
    }
}

struct HighestCase {
    const char* cards;
    const char* highest;  // "-" for none
};

TEST(RulesHighestCard, StrongestFirstOfEqualsLastOfTheFives) {
    const HighestCase cases[] = {
        {"- KH 5C - 5D", "5D"},  // the last 5 in the list wins
        {"- - - -", "-"},
        {"7D 7S 6H", "7D"},  // among equals the first stays
        {"2S 3D 2H", "3D"},
        {"X KH", "KH"},  // joker faces are not cards of the deck
        {"X", "-"},
    };
    const CBlackFiveTableLogic rules = MakeRules();
    for (const HighestCase& c : cases) {
        SCOPED_TRACE(c.cards);
        const Hand list = Cards(c.cards);
        EXPECT_EQ(rules.HighestCard(list.data(), kMaxHand), test::Card(c.highest));
    }
}

struct CannotBeatCase {
    const char* hand;
    const char* table;
    int expected;
};

class RulesCannotBeat : public ::testing::TestWithParam<CannotBeatCase> {};

TEST_P(RulesCannotBeat, Answer) {
    const CannotBeatCase& c = GetParam();
    const CBlackFiveTableLogic rules = MakeRules();
    const Hand hand = Cards(c.hand);
    const Hand table = Cards(c.table);
    PatternRecord pt;
    rules.Classify(kMaxHand, table.data(), pt);
    EXPECT_EQ(rules.CannotBeat(hand.data(), kMaxHand, table.data(), pt), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesCannotBeat,
    ::testing::Values(
        CannotBeatCase{"9D KS", "6D 7C 8H", -1}, CannotBeatCase{"9D KS 4C 4H", "5D 5C 5H 5S", -1},
        CannotBeatCase{"9D KS 4C 4H", "7D 7C", 0}, CannotBeatCase{"9D KS", "7D 7C", 0},
        CannotBeatCase{"9D", "7D 7C", -1}, CannotBeatCase{"9D 9S", "7D 7C 7H", -1},
        CannotBeatCase{"9D 9S 9H", "7D 7C 7H 7S", -1},
        CannotBeatCase{"9D 9S 9H 9C", "7D 7C 7H 7S", 0},
        CannotBeatCase{"9D KS 4C 4H", "5D 5C 5H", 0},  // four cards may hold a bomb
        CannotBeatCase{"9D 9S 9H", "5D 5C 5H", -1},
        // three cards against a triple: only a higher triple can win the trick
        CannotBeatCase{"KD KS KH", "7D 7C 7H", 0}, CannotBeatCase{"4D 4S 4H", "7D 7C 7H", -1},
        CannotBeatCase{"KD KS QH", "7D 7C 7H", -1}, CannotBeatCase{"9D 10S JH", "7D 7C 7H", -1},
        CannotBeatCase{"KD KS QH", "7D 8C 9H", 0}, CannotBeatCase{"KD", "", 0}));

}  // namespace
}  // namespace kelt::rules
