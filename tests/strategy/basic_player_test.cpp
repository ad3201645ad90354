/*
 * Checks that CBasicPlayer and the table model's AutoPlayStep pick the same move. Each round draws
 * a seeded position, gives it to the model through Restore and to the player as a DealView, then
 * compares the recorded request with the Decision. The two descriptions of the position are built
 * separately, so a change to one has to be made to the other.
 */
#include "strategy/basic_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rules/deal.h"
#include "strategy/play_catalog.h"
#include "table/table_fixture.h"

namespace kelt::strategy {
namespace {

// The table of the own chair 0 at its turn, as the table model's own tests build it.
struct TableAtTurn : table::testing::TableModelTest {
    // Test leaves TestBody pure virtual; this empty body lets the loop create the fixture as a
    // plain local object.
    void TestBody() override {}
    using TableModelTest::model;
    using TableModelTest::requests;
    using TableModelTest::Restore;
};

std::vector<rules::CardCode> Sorted(std::vector<rules::CardCode> cards) {
    std::sort(cards.begin(), cards.end());
    return cards;
}

// 初级 in the tournament is the table's own auto-play step: for many seeded positions, leading
// or answering a play of either side, it makes the very move AutoPlayStep sends.
TEST(BasicPlayer, MovesAsTheTablesAutoPlayStep) {
    std::mt19937_64 random(3);
    int plays = 0, passes = 0;
    for (int round = 0; round < 400; ++round) {
        const rules::Deck deck = rules::ShuffleDeck(random());
        std::vector<rules::CardCode> rest;
        for (rules::CardCode c : deck) {
            if (c != rules::kBlackFive)
                rest.push_back(c);
        }
        const int n = 1 + static_cast<int>(random() % 11);
        std::vector<rules::CardCode> hand(rest.begin(), rest.begin() + n);
        rules::SortByStrength(hand.data(), n);
        std::vector<rules::CardCode> table;
        if (random() % 4 != 0) {
            const int size = 1 + static_cast<int>(random() % 3);
            // The hand takes at most the first 11 cards, so a table starting at index 11 never
            // shares a card with it.
            table.assign(rest.begin() + 11, rest.begin() + 11 + size);
            // Two or three random cards often form no play; cut to one card, the table holds a
            // single.
            if (CPlayCatalog::Instance().ShapeOf(table) < 0)
                table.resize(1);
        }
        const int banker = static_cast<int>(random() % 5);
        const int lastChair = 1 + static_cast<int>(random() % 4);

        TableAtTurn t;
        t.Restore(hand, table, lastChair, banker);
        t.model.AutoPlayStep();

        CDealTracker tracker;
        tracker.Start(0, banker, hand);
        DealView view = tracker.View();
        // The tracker has seen only the start of the deal, so the turn is filled in to match what
        // Restore was given.
        view.turn.current = 0;
        view.turn.leading = table.empty();
        if (!table.empty()) {
            view.turn.tableChair = static_cast<std::int8_t>(lastChair);
            view.turn.tableShape =
                static_cast<std::int16_t>(CPlayCatalog::Instance().ShapeOf(table));
            view.tableCards = table;
        }
        CBasicPlayer basic;
        const Decision d = basic.Choose(view);
        if (d.pass) {
            ++passes;
            EXPECT_TRUE(t.requests.played.empty()) << "round " << round;
            EXPECT_EQ(t.requests.Count("pass"), 1) << "round " << round;
        } else {
            ++plays;
            ASSERT_EQ(t.requests.played.size(), 1U) << "round " << round;
            EXPECT_EQ(Sorted(t.requests.played[0]), Sorted(d.cards)) << "round " << round;
        }
    }
    // Keeps the test from passing on positions that are nearly all passes or all plays.
    EXPECT_GT(plays, 50);
    EXPECT_GT(passes, 50);
}

}  // namespace
}  // namespace kelt::strategy
