/*
 * Checks the layout arithmetic of the table against pixel values worked out by hand, with no
 * window opened. The parameterized part runs each row of a case table through Compute, which
 * builds a Layout and picks the rectangle function to call, and compares all four edges. The plain
 * tests below it cover card offsets within a hand, pile or deck, the room left for the status
 * line, and button places. The tests share no mutable state, so they can run in any order.
 */
#include "table/widgets/table_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kelt::table {
namespace {

enum class Area { Plate, Hand, Played, Clock, Deck };

struct GeometryCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int width, height;
    bool smallScreen;
    int spacing;
    Area area;
    // Seats are 0 left, 1 top left, 2 top right, 3 right and 4 the own seat at the bottom. The
    // deck ignores it.
    int position;
    // Edges in the order left, top, right, bottom: {66, 0, 286, 24} is 220 wide and 24 high.
    TableRect expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GeometryCase.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

TableRect Compute(const GeometryCase& c) {
    const Layout l{c.width, c.height, MiddleRowOffset(c.smallScreen), c.spacing};
    switch (c.area) {
        case Area::Plate:
            return PlateRect(l, c.position);
        case Area::Hand:
            return HandRect(l, c.position);
        case Area::Played:
            return PlayedRect(l, c.position);
        case Area::Clock:
            return ClockRect(l, c.position);
        case Area::Deck:
            return DeckRect(l);
    }
    // With no default case above, a compiler can warn when an Area is added but not handled.
    return {};
}

class TableViewGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(TableViewGeometry, RectangleMatches) {
    const GeometryCase& c = GetParam();
    const TableRect r = Compute(c);
    EXPECT_EQ(r, c.expected) << c.name << ": got " << r.left << "," << r.top << "," << r.right
                             << "," << r.bottom;
}

// The own hand is 71 + 10 * spacing wide: 221 at 15, 271 at 20. For the rounding rows, a width of
// 661 gives (661 - 440) / 3 = 73, so the top right plate starts at 2 * 73 + 220 = 366; dividing
// the doubled value would give 367.
const GeometryCase kCases[] = {
    // 640 x 480: q = 66, the own hand with spacing 15 spans 210..431.
    {"top_left_plate", 640, 480, false, 15, Area::Plate, 1, {66, 0, 286, 24}},
    {"top_right_plate", 640, 480, false, 15, Area::Plate, 2, {352, 0, 572, 24}},
    {"left_plate", 640, 480, false, 15, Area::Plate, 0, {0, 110, 24, 330}},
    {"own_plate", 640, 480, false, 15, Area::Plate, 4, {210, 456, 430, 480}},
    {"own_hand", 640, 480, false, 15, Area::Hand, 4, {210, 346, 431, 456}},
    {"own_hand_wide", 640, 480, false, 20, Area::Hand, 4, {185, 346, 456, 456}},
    {"right_hand", 640, 480, false, 15, Area::Hand, 3, {548, 135, 616, 305}},
    {"top_right_hand", 640, 480, false, 15, Area::Hand, 2, {370, 24, 540, 92}},
    {"own_played", 640, 480, false, 15, Area::Played, 4, {215, 238, 426, 334}},
    {"top_left_clock", 640, 480, false, 15, Area::Clock, 1, {161, 102, 191, 126}},
    {"own_clock", 640, 480, false, 15, Area::Clock, 4, {439, 390, 469, 414}},
    {"deck", 640, 480, false, 15, Area::Deck, -1, {266, 174, 374, 267}},
    // A small screen drops the middle row by 30 px instead of raising it.
    {"small_left_plate", 640, 480, true, 15, Area::Plate, 0, {0, 140, 24, 360}},
    {"small_right_played", 640, 480, true, 15, Area::Played, 3, {327, 202, 538, 298}},
    {"small_left_clock", 640, 480, true, 15, Area::Clock, 0, {102, 238, 132, 262}},
    {"small_deck", 640, 480, true, 15, Area::Deck, -1, {266, 204, 374, 297}},
    // Position 2 doubles the truncated third, not the third of the double.
    {"rounded_top_right_played", 643, 480, false, 15, Area::Played, 2, {357, 102, 568, 198}},
    {"rounded_top_right_plate", 661, 480, false, 15, Area::Plate, 2, {366, 0, 586, 24}},
    {"rounded_top_right_clock", 661, 480, false, 15, Area::Clock, 2, {461, 102, 491, 126}},
    {"outside_position", 640, 480, false, 15, Area::Plate, 5, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TableViewGeometry, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GeometryCase>& i) {
                             // Lets one case be filtered by name, as in
                             // Cases/TableViewGeometry.RectangleMatches/deck.
                             return i.param.name;
                         });

TEST(TableViewSlots, OffsetsFollowTheSeat) {
    const Layout l{640, 480, 20, 20};
    struct Case {
        int position, slot;
        bool selected;
        int x, y;
    } cases[] = {
        {0, 3, false, 0, 36},  {1, 0, false, 120, 0}, {2, 10, false, 0, 0},
        {3, 1, false, 0, 108}, {4, 2, false, 40, 14}, {4, 2, true, 40, 0},
    };
    for (const Case& c : cases) {
        // Side hands step 12 px a card: slot 3 on the left is at 36, while the right hand counts
        // back from 120, so slot 1 is at 108. In the own hand slot 2 is at 2 * 20 = 40, and
        // selection lifts a card from 14 to 0.
        const SlotOffset o = HandSlotOffset(l, c.position, c.slot, c.selected);
        EXPECT_EQ(o.x, c.x) << c.position << "/" << c.slot;
        EXPECT_EQ(o.y, c.y) << c.position << "/" << c.slot;
    }
    // Played cards step 14 px. Position 3 runs from the right, (10 - 2) * 14 = 112; position 1
    // from the left, 2 * 14 = 28.
    EXPECT_EQ(PlayedSlotOffset(3, 2).x, 112);
    EXPECT_EQ(PlayedSlotOffset(1, 2).x, 28);
    // Two piles of 26 side by side, rising every second card.
    EXPECT_EQ(DeckSlotOffset(25).x, 0);
    EXPECT_EQ(DeckSlotOffset(25).y, 24);
    EXPECT_EQ(DeckSlotOffset(26).x, 58);
    // Card 29 is index 3 of the second pile: 3 / 2 = 1 step of 2 px.
    EXPECT_EQ(DeckSlotOffset(29).y, 2);
}

TEST(TableViewStatusLine, StaysClearOfTheSeatsAtEverySize) {
    // 805 x 868 is a maximised window with cards grown to 115 %: the top-left hand begins at
    // 155, where a fixed 185-wide line ran under its cards.
    const struct {
        int width, height;
        bool smallScreen;
    } sizes[] = {{640, 480, true},
                 {800, 600, false},
                 {805, 868, false},
                 {926, 998, false},
                 {1600, 1200, false}};
    for (const auto& size : sizes) {
        const Layout l{size.width, size.height, MiddleRowOffset(size.smallScreen), 20};
        const TableRect line = StatusLineRect(l);
        const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_FALSE(line.Intersects(InfoBoxRect(l))) << at;
        EXPECT_FALSE(line.Intersects(HandRect(l, 1))) << at;
        EXPECT_FALSE(line.Intersects(PlayedRect(l, 1))) << at;
        EXPECT_FALSE(line.Intersects(HandRect(l, 0))) << at;
        EXPECT_FALSE(line.Intersects(PlateRect(l, 0))) << at;
        // The minimum size matters because a line shrunk to nothing could pass the overlap checks.
        EXPECT_GE(line.Width(), 60) << at;
        EXPECT_GE(line.Height(), 48) << at;
    }
}

TEST(TableViewControls, QuickSelectButtonsLineUpAtTheRight) {
    const Layout l{800, 600, 20, 15};
    ControlPlace c;
    // ASSERT rather than EXPECT, since c is only worth comparing once a place was found.
    ASSERT_TRUE(ControlRect(l, 1071, &c));
    EXPECT_EQ(c.x, 800 - 96 + 72);
    EXPECT_EQ(c.y, 576);
    ASSERT_TRUE(ControlRect(l, 1049, &c));
    EXPECT_EQ(c.x, 310);
    EXPECT_EQ(c.y, 416);
    EXPECT_FALSE(ControlRect(l, 1000, &c));
}

}  // namespace
}  // namespace kelt::table
