#include "table/widgets/table_scale.h"

#include <gtest/gtest.h>

#include "table/widgets/table_geometry.h"

namespace kelt::table {
namespace {

TEST(TableScaleTest, ScaleForEachTableSize) {
    const struct {
        int width, height;
        CardSizeMode mode;
        double scale;
    } cases[] = {
        {720, 560, CardSizeMode::Auto, 1.0},   // the minimum: classic sizes
        {640, 480, CardSizeMode::Auto, 0.85},  // below it the minimum layout, shrunk
        {640, 480, CardSizeMode::Classic, 0.85}, {719, 900, CardSizeMode::Classic, 0.95},
        {200, 150, CardSizeMode::Auto, 0.4},     // never below 0.4
        {800, 600, CardSizeMode::Auto, 1.0},     // the reference itself
        {919, 958, CardSizeMode::Auto, 1.1},     // width-bound, whole steps only
        {1499, 1011, CardSizeMode::Auto, 1.65},  // height-bound
        {1600, 1200, CardSizeMode::Auto, 2.0},   {1600, 1200, CardSizeMode::Classic, 1.0},
        {0, 0, CardSizeMode::Auto, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TableScale(c.width, c.height, c.mode), c.scale)
            << c.width << "x" << c.height;
    }
}

TEST(TableScaleTest, ScaledLayoutFitsTheClientAndKeepsTheClassicShape) {
    const struct {
        int width, height;
    } sizes[] = {{800, 600}, {919, 958}, {1499, 1011}, {1915, 1055}};
    for (const auto& s : sizes) {
        const double scale = TableScale(s.width, s.height, CardSizeMode::Auto);
        const ScaledSize size = LayoutSize(s.width, s.height, scale);
        EXPECT_GE(size.width, kReferenceWidth) << s.width;
        EXPECT_GE(size.height, kReferenceHeight) << s.height;
        const Layout l{size.width, size.height, MiddleRowOffset(false), 15};
        // Everything the table draws lies inside the client once magnified.
        for (int pos = 0; pos < 5; ++pos) {
            for (const TableRect& r : {PlateRect(l, pos), HandRect(l, pos), PlayedRect(l, pos)}) {
                EXPECT_GE(r.left, 0);
                EXPECT_GE(r.top, 0);
                EXPECT_LE(r.right * scale, s.width + 0.5) << s.width << " position " << pos;
                EXPECT_LE(r.bottom * scale, s.height + 0.5) << s.height << " position " << pos;
            }
        }
    }
    EXPECT_EQ(LayoutSize(1000, 900, 1.25).width, 800);
    EXPECT_EQ(LayoutSize(1000, 900, 1.25).height, 720);
}

// The classic size keeps a classic table, centred with a margin in a larger client; the
// other mode and a small client use the whole client.
TEST(TableScaleTest, ClassicTableIsCentredInALargeClient) {
    const struct {
        int width, height;
        CardSizeMode mode;
        int layoutWidth, layoutHeight, originX, originY;
    } cases[] = {
        {1380, 1050, CardSizeMode::Classic, 1024, 768, 178, 141},
        {1000, 1000, CardSizeMode::Classic, 1000, 768, 0, 116},
        {900, 700, CardSizeMode::Classic, 900, 700, 0, 0},
        {1380, 1050, CardSizeMode::Auto, 811, 617, 0, 0},
        {640, 480, CardSizeMode::Classic, 752, 564, 0, 0},
    };
    for (const auto& c : cases) {
        const TableFrame f = FrameFor(c.width, c.height, c.mode);
        EXPECT_EQ(f.layout.width, c.layoutWidth) << c.width << "x" << c.height;
        EXPECT_EQ(f.layout.height, c.layoutHeight) << c.width << "x" << c.height;
        EXPECT_EQ(f.originX, c.originX) << c.width << "x" << c.height;
        EXPECT_EQ(f.originY, c.originY) << c.width << "x" << c.height;
    }
}

TEST(TableScaleTest, RightHandPileFansSoEveryIndexShows) {
    const struct {
        int position, slot, count, x;
    } cases[] = {
        {3, 0, 1, 140},  // one card: where the classic pile puts it
        {3, 0, 3, 112}, {3, 1, 3, 126},   {3, 2, 3, 140},  // later cards to the right
        {3, 0, 11, 0},  {3, 10, 11, 140},                  // the same box as the classic pile
        {0, 2, 3, 28},  {4, 1, 2, 14},                     // other seats keep the classic fan
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadablePlayedSlotOffset(c.position, c.slot, c.count).x, c.x)
            << c.position << " " << c.slot << "/" << c.count;
    }
}

}  // namespace
}  // namespace kelt::table
