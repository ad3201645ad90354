/*
 * Checks where cards lie on the table: the mapping between chairs and screen positions, the slots
 * and offsets of played piles, the order of the deal, and the layout and sorting of hands.
 * Everything works on a bare CCardTable without the model. Positions are relative to the viewer,
 * whose own seat is position 4, and position or chair -1 stands for none.
 */
#include <gtest/gtest.h>

#include "table/card_table.h"
#include "table/seat_position.h"
#include "table_fixture.h"

namespace kelt::table {
namespace {

using testing::C;

struct PositionCase {
    int own;
    int chair;
    int position;
};

class TableChairToPositionTest : public ::testing::TestWithParam<PositionCase> {};

// Within range the position equals (chair - own + 4) mod 5: for own chair 2, chair 3 gives 0 and
// chair 1 gives 3.
TEST_P(TableChairToPositionTest, MapsBothWays) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(ChairToPosition(c.own, c.chair), c.position);
    // An own chair or chair outside 0 to 4 gives -1, which has no chair to map back to.
    if (c.position >= 0) {
        EXPECT_EQ(PositionToChair(c.own, c.position), c.chair);
    }
}

INSTANTIATE_TEST_SUITE_P(TableSeats, TableChairToPositionTest,
                         ::testing::Values(PositionCase{2, 2, 4}, PositionCase{2, 3, 0},
                                           PositionCase{2, 4, 1}, PositionCase{2, 0, 2},
                                           PositionCase{2, 1, 3}, PositionCase{0, 4, 3},
                                           PositionCase{2, 5, -1}, PositionCase{2, -1, -1},
                                           PositionCase{7, 1, -1}));

TEST(TablePositionToChairTest, OutsideRangeIsNoChair) {
    EXPECT_EQ(PositionToChair(1, 5), -1);
    EXPECT_EQ(PositionToChair(1, -1), -1);
}

struct PlayedCase {
    int position;
    int n;
    int firstSlot;
};

class TableSetPlayedTest : public ::testing::TestWithParam<PlayedCase> {};

// In a row of eleven slots a centred pile starts at (11 - n) / 2 rounded down, so both three and
// two cards start at slot 4. Positions 0 and 3 start at slot 0 whatever the count.
TEST_P(TableSetPlayedTest, CentresTopAndBottomPilesOnly) {
    const PlayedCase& c = GetParam();
    CCardTable table;
    // The leading -1 is no card and must be skipped: code 1 has to land in the first slot of the
    // pile.
    std::vector<std::int32_t> cards = {-1};
    for (int i = 0; i < c.n; ++i) cards.push_back(i + 1);
    table.SetPlayed(c.position, c.n, cards);
    const SlotRow& row = table.Played(c.position);
    for (int k = 0; k < kHandSlots; ++k) {
        const bool inPile = k >= c.firstSlot && k < c.firstSlot + c.n;
        EXPECT_EQ(row[k].present, inPile) << "slot " << k;
        if (inPile) {
            EXPECT_EQ(row[k].code, k - c.firstSlot + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TablePiles, TableSetPlayedTest,
                         ::testing::Values(PlayedCase{4, 3, 4}, PlayedCase{1, 2, 4},
                                           PlayedCase{2, 11, 0}, PlayedCase{0, 3, 0},
                                           PlayedCase{3, 5, 0}));

TEST(TableCardSlotsTest, PlayedOffsetsRunRightToLeftOnlyAtTheRightEdge) {
    CCardTable table;
    // Slots are 14 pixels apart. Position 3 starts at 10 * 14 = 140 and runs down to 0, while slot
    // 2 of position 1 lies at 2 * 14 = 28.
    EXPECT_EQ(table.Played(3)[0].x, 140);
    EXPECT_EQ(table.Played(3)[10].x, 0);
    EXPECT_EQ(table.Played(1)[2].x, 28);
}

TEST(TableCardSlotsTest, DealGivesElevenToTheFirstTwoReceiversAndTenToTheRest) {
    CCardTable table;
    table.LayoutNewDeal(false);
    // Five seats get ten cards each from 52, which leaves two more for the first two receivers.
    const std::vector<DealStep> steps = CCardTable::DealOrder(2);
    ASSERT_EQ(steps.size(), 52u);
    // Counter-clockwise from the first receiver: 2, 1, 0, 4, 3.
    EXPECT_EQ(steps[0].position, 2);
    EXPECT_EQ(steps[1].position, 1);
    EXPECT_EQ(steps[3].position, 4);
    EXPECT_EQ(steps[5].position, 2);
    // The sixth step begins the second round, so position 2 gets its second card, in slot 1.
    EXPECT_EQ(steps[5].handSlot, 1);
    for (const DealStep& step : steps) table.ApplyDealStep(step);
    EXPECT_EQ(table.HandCount(2), 11);
    EXPECT_EQ(table.HandCount(1), 11);
    EXPECT_EQ(table.HandCount(0), 10);
    EXPECT_EQ(table.HandCount(4), 10);
    EXPECT_EQ(table.HandCount(3), 10);
    // Not centred right after the deal: ten cards fill slots 0..9.
    EXPECT_TRUE(table.Hand(4)[9].present);
    EXPECT_FALSE(table.Hand(4)[10].present);
    for (const CardSlot& slot : table.Deck()) EXPECT_FALSE(slot.present);
}

TEST(TableCardSlotsTest, HandLaidOutAgainIsCentredAndSortsStrongestFirst) {
    CCardTable table;
    table.LayoutNewDeal(false);
    // 4 of clubs, 5 of spades, 3 of hearts, A of diamonds.
    const std::vector<std::int32_t> codes = {C(1, "4"), C(3, "5"), C(2, "3"), C(0, "A")};
    table.SetHandCount(4, 4, codes);
    // Four cards start at (11 - 4) / 2 = 3 and end at slot 6.
    EXPECT_EQ(table.FirstPresent(4), 3);
    EXPECT_EQ(table.LastPresent(4), 6);
    table.SortHand(4);
    EXPECT_EQ(table.HandCodes(4),
              (std::vector<std::int32_t>{C(3, "5"), C(2, "3"), C(0, "A"), C(1, "4")}));
    EXPECT_TRUE(table.Hand(4)[3].faceUp);
    EXPECT_EQ(table.Hand(4)[3].y, CCardTable::kSelectedLift);
}

TEST(TableCardSlotsTest, SetHandCodesFillsPresentSlotsFromTheFirst) {
    CCardTable table;
    table.LayoutNewDeal(false);
    table.SetHandCount(1, 3, std::vector<std::int32_t>{0, 0, 0});
    // The -1 entries are skipped without using up a slot, and the 10 is dropped because only three
    // slots hold a card.
    table.SetHandCodes(1, std::vector<std::int32_t>{-1, 7, -1, 8, 9, 10});
    EXPECT_EQ(table.HandCodes(1), (std::vector<std::int32_t>{7, 8, 9}));
}

TEST(TableCardSlotsTest, OutOfRangePositionChangesNothing) {
    CCardTable table;
    table.SetPlayed(5, 1, std::vector<std::int32_t>{3});
    table.SetHandCount(-1, 2, std::vector<std::int32_t>{1, 2});
    // Reading an invalid position is allowed too: it gives a count of 0 and a row without cards.
    EXPECT_EQ(table.HandCount(5), 0);
    EXPECT_FALSE(table.Played(5)[0].present);
}

}  // namespace
}  // namespace kelt::table
