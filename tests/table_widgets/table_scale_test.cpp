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
        {640, 480, CardSizeMode::Auto, 1.0},     // below the reference: classic sizes
        {800, 600, CardSizeMode::Auto, 1.0},     // the reference itself
        {919, 958, CardSizeMode::Auto, 1.1},     // width-bound, whole steps only
        {1499, 1011, CardSizeMode::Auto, 1.65},  // height-bound
        {1600, 1200, CardSizeMode::Auto, 2.0},  {1600, 1200, CardSizeMode::Classic, 1.0},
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
