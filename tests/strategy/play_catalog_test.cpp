/*
 * Compares CPlayCatalog with the rules' own classifier. The table-driven test checks the type and
 * value of single plays, the subset test compares the move lists of random hands with a full
 * search, and the last one checks which cards of a hand stand for a shape. Shapes are handled as
 * catalog indices, with -1 for cards that form no play.
 */
#include "strategy/play_catalog.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "rules/black_five_table_logic.h"
#include "rules/card_text.h"
#include "rules/deal.h"

namespace kelt::strategy {
namespace {

using test::CardCodes;

struct ShapeCase {
    const char* cards;
    std::int32_t type;
    std::int32_t value;
};

class PlayCatalogShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PlayCatalogShape, KnowsThePlayAsTheRulesClassifyIt) {
    const ShapeCase& c = GetParam();
    const int shape = CPlayCatalog::Instance().ShapeOf(CardCodes(c.cards));
    // For cards that are no play only the index is checked; the value in the table is not used.
    if (c.type == rules::PT_NONE) {
        EXPECT_EQ(shape, -1);
        return;
    }
    ASSERT_GE(shape, 0);
    EXPECT_EQ(CPlayCatalog::Instance().Shape(shape).pattern.Type(), c.type);
    EXPECT_EQ(CPlayCatalog::Instance().Shape(shape).pattern.Value(), c.value);
}

// The five has no place in a run: 4 6 7 is a straight and 4 4 6 6 a pair run, both of value 1,
// while three fives have value 14. An ace may start a straight (A 2 3 is -3) but K A 2 does not
// wrap round.
INSTANTIATE_TEST_SUITE_P(Plays, PlayCatalogShape,
                         ::testing::Values(ShapeCase{"3D 4C 5H", rules::PT_STRAIGHT, -1},
                                           ShapeCase{"AD 2C 3H", rules::PT_STRAIGHT, -3},
                                           ShapeCase{"4D 6C 7H", rules::PT_STRAIGHT, 1},
                                           ShapeCase{"KD AC 2H", rules::PT_NONE, 0},
                                           ShapeCase{"9D 9C 9H 9S", rules::PT_BOMB, 6},
                                           ShapeCase{"9D 9C 9H 9S 3D", rules::PT_NONE, 0},
                                           ShapeCase{"5D 5C 5H", rules::PT_TRIPLE, 14},
                                           ShapeCase{"4D 4C 6D 6C", rules::PT_PAIR_RUN, 1},
                                           ShapeCase{"7D 7C 9D 9C", rules::PT_NONE, 0},
                                           ShapeCase{"8D 8C 8H 9D", rules::PT_NONE, 0}));

// The moves of a hand are exactly the rank shapes of the subsets of it that the rules accept,
// and beating follows the rules' comparison.
TEST(PlayCatalog, MovesAreEverySubsetTheRulesAccept) {
    const rules::CBlackFiveTableLogic logic = rules::MakeRules();
    const CPlayCatalog& catalog = CPlayCatalog::Instance();
    std::mt19937_64 random(5);
    for (int deal = 0; deal < 30; ++deal) {
        const rules::Deck deck = rules::ShuffleDeck(random());
        // Ten cards give 1023 subsets to classify, and each further card would double that.
        const std::vector<rules::CardCode> hand(deck.begin(), deck.begin() + 10);
        const std::vector<rules::CardCode> table(deck.begin() + 10, deck.begin() + 12);
        rules::PatternRecord tablePattern;
        // Two random cards are often no play; such a deal checks only the moves for leading.
        const bool tableIsPlay =
            logic.Classify(static_cast<int>(table.size()), table.data(), tablePattern) != 0;
        std::set<int> expectLead;
        std::set<int> expectFollow;
        // Bit i stands for card i of the hand; counting from 1 leaves out the empty subset.
        for (unsigned subset = 1; subset < (1U << hand.size()); ++subset) {
            std::vector<rules::CardCode> cards;
            for (std::size_t i = 0; i < hand.size(); ++i) {
                if ((subset >> i) & 1U)
                    cards.push_back(hand[i]);
            }
            rules::PatternRecord p;
            if (logic.Classify(static_cast<int>(cards.size()), cards.data(), p) == 0)
                continue;
            const int shape = catalog.ShapeOf(cards);
            ASSERT_GE(shape, 0);
            // Sets, because several subsets can share a shape: with three cards of one rank, each
            // pair of them gives the same one.
            expectLead.insert(shape);
            if (tableIsPlay && rules::CBlackFiveTableLogic::ComparePatterns(
                                   static_cast<int>(cards.size()), p,
                                   static_cast<int>(table.size()), tablePattern) == 1) {
                expectFollow.insert(shape);
            }
        }
        std::vector<int> moves;
        // -1 as the table's shape asks for the moves when leading.
        catalog.Moves(CountRanks(hand), -1, moves);
        EXPECT_EQ(std::set<int>(moves.begin(), moves.end()), expectLead) << "deal " << deal;
        if (tableIsPlay) {
            // The same vector is used again, so Moves has to replace its content; leftover leading
            // moves would show up in the set.
            catalog.Moves(CountRanks(hand), catalog.ShapeOf(table), moves);
            EXPECT_EQ(std::set<int>(moves.begin(), moves.end()), expectFollow) << "deal " << deal;
        }
    }
}

TEST(PlayCatalog, CardsForAShapeKeepTheBlackFiveWhileAnotherFiveServes) {
    const std::vector<rules::CardCode> hand = CardCodes("5S 5H 5D 9C 9H");
    const CPlayCatalog& catalog = CPlayCatalog::Instance();
    const int single = catalog.ShapeOf(CardCodes("5D"));
    // The black five comes first in the hand and is still passed over for the next five.
    EXPECT_EQ(CardsForShape(catalog.Shape(single), hand), CardCodes("5H"));
    const int triple = catalog.ShapeOf(CardCodes("5D 5H 5S"));
    // All three fives are needed here, and the black one goes last; the comparison includes the
    // order.
    EXPECT_EQ(CardsForShape(catalog.Shape(triple), hand), CardCodes("5H 5D 5S"));
}

}  // namespace
}  // namespace kelt::strategy
