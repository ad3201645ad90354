/*
 * Checks the shuffle and the deal separately. The shuffle must be repeatable for a seed, lose no
 * card and spread cards evenly, while the deal tests use an unshuffled deck of 0 to 51, so a
 * card's code is also its place in the deal and its owner can be worked out by hand.
 */
#include "rules/deal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <numeric>

namespace kelt::rules {
namespace {

int Held(const Hand& hand) {
    return static_cast<int>(std::count_if(hand.begin(), hand.end(), IsDeckCard));
}

TEST(RulesDeal, ShuffleIsAPermutationFixedByTheSeed) {
    const Deck a = ShuffleDeck(42);
    EXPECT_EQ(a, ShuffleDeck(42));
    EXPECT_NE(a, ShuffleDeck(43));
    Deck sorted = a;
    std::sort(sorted.begin(), sorted.end());
    Deck identity{};
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(sorted, identity);
}

TEST(RulesDeal, ShuffleSpreadsEveryCardOverEveryPosition) {
    // 52 x 52 cells, 5200 deals: each cell expects 100; a broken draw leaves cells empty.
    std::array<std::array<int, kDeckSize>, kDeckSize> seen{};
    // The seeds are fixed, so the counts are the same on each run and the wide limits around 100
    // cannot fail by chance.
    for (uint64_t seed = 0; seed < 5200; ++seed) {
        const Deck deck = ShuffleDeck(seed);
        for (int i = 0; i < kDeckSize; ++i) {
            ++seen[deck[i]][i];
        }
    }
    for (const auto& row : seen) {
        for (int count : row) {
            ASSERT_GT(count, 40);
            ASSERT_LT(count, 180);
        }
    }
}

TEST(RulesDeal, BankerAndNextChairGetElevenInTurnOrder) {
    Deck deck{};
    std::iota(deck.begin(), deck.end(), 0);
    for (int32_t banker = 0; banker < kChairs; ++banker) {
        SCOPED_TRACE(banker);
        Hands hands{};
        ASSERT_TRUE(DealHands(deck, banker, hands));
        // The sizes add up to 2 * 11 + 3 * 10 = 52, so all 52 bits being set also rules out a card
        // dealt twice.
        std::bitset<kDeckSize> all;
        for (int32_t chair = 0; chair < kChairs; ++chair) {
            const bool eleven = chair == banker || chair == NextChair(banker);
            EXPECT_EQ(Held(hands[chair]), eleven ? 11 : 10);
            for (CardCode code : hands[chair]) {
                if (IsDeckCard(code)) {
                    all.set(code);
                }
            }
            // strongest first
            for (int i = 1; i < Held(hands[chair]); ++i) {
                EXPECT_GE(CardStrength(hands[chair][i - 1]), CardStrength(hands[chair][i]));
            }
        }
        EXPECT_TRUE(all.all());
        // Hands are sorted by strength, so the deal order shows in who holds a card, not in where
        // it lies.
        auto holds = [&](int32_t chair, CardCode code) {
            return std::find(hands[chair].begin(), hands[chair].end(), code) != hands[chair].end();
        };
        EXPECT_TRUE(holds(banker, 0));             // the first card
        EXPECT_TRUE(holds(NextChair(banker), 1));  // then turn order
        EXPECT_TRUE(holds(NextChair(NextChair(banker)), 2));
        // Ten full rounds of five chairs use codes 0 to 49, which brings 50 back to the banker.
        EXPECT_TRUE(holds(banker, 50));  // the last two
        EXPECT_TRUE(holds(NextChair(banker), 51));
    }
}

TEST(RulesDeal, RefusesABadBankerOrDeck) {
    Deck deck{};
    std::iota(deck.begin(), deck.end(), 0);
    Hands hands{};
    EXPECT_FALSE(DealHands(deck, 5, hands));
    EXPECT_FALSE(DealHands(deck, -1, hands));
    deck[7] = deck[8];
    EXPECT_FALSE(DealHands(deck, 0, hands));
    // Overwriting the duplicate leaves every code distinct, so this deck can be refused only for
    // the out-of-range 52.
    deck[7] = 52;
    EXPECT_FALSE(DealHands(deck, 0, hands));
}

TEST(RulesDeal, TurnOrderGoesDownByOne) {
    EXPECT_EQ(NextChair(0), 4);
    EXPECT_EQ(NextChair(4), 3);
    EXPECT_EQ(NextChair(1), 0);
}

}  // namespace
}  // namespace kelt::rules
