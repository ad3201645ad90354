#include "ui/clear_placement.h"

#include <gtest/gtest.h>

namespace kelt::ui {
namespace {

TEST(ClearPlacementTest, KeepsTheWantedSpotOrMovesToTheNearestClearOne) {
    const QRect bounds(0, 0, 1000, 800);
    const QRect clock(700, 380, 30, 24);  // a seat's clock
    const struct {
        const char* name;
        QRect wanted;
        std::vector<QRect> keep;
        QPoint at;
    } cases[] = {
        {"clear already", {400, 100, 200, 150}, {clock}, {400, 100}},
        {"nothing to keep", {650, 300, 200, 150}, {}, {650, 300}},
        // The nearest way off the clock: just above it, or just below it.
        {"above", {650, 300, 200, 150}, {clock}, {650, 226}},
        {"below", {650, 360, 200, 150}, {clock}, {650, 408}},
        // No room below inside the bounds: above.
        {"no room below", {650, 360, 200, 500}, {QRect(700, 700, 30, 24)}, {650, 196}},
        // As tall as the bounds: beside the clock, on the nearer side that fits.
        {"beside", {650, 0, 200, 800}, {clock}, {734, 0}},
        {"other side", {650, 0, 300, 800}, {clock}, {396, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceClearOf(c.wanted, c.keep, bounds), c.at) << c.name;
    }
}

}  // namespace
}  // namespace kelt::ui
