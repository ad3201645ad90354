#include "net/nxl_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelt::net {
namespace {

std::vector<uint8_t> Content(const CNxlBuffer& b) { return {b.Data(), b.Data() + b.Size()}; }

TEST(NetBuffer, CapacityGrowsInWholeStepsOf1024) {
    CNxlBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 1024u);
    const std::vector<uint8_t> chunk(1000, 7);
    const struct {
        size_t total;
        size_t capacity;
    } steps[] = {{1000, 1024}, {2000, 2048}, {3000, 3072}, {4000, 4096}, {5000, 5120}};
    for (const auto& step : steps) {
        buffer.Append(chunk.data(), chunk.size());
        ASSERT_EQ(buffer.Size(), step.total);
        EXPECT_EQ(buffer.Capacity(), step.capacity) << step.total;
    }
    CNxlBuffer big(std::vector<uint8_t>(2049).data(), 2049);
    EXPECT_EQ(big.Capacity(), 3072u);
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_GE(buffer.Capacity(), 1024u);
}

TEST(NetBuffer, FrontOperationsKeepTheOrder) {
    CNxlBuffer buffer;
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint8_t xy[] = {'x', 'y'};
    buffer.Append(abc, 3);
    buffer.Insert(xy, 2);
    EXPECT_EQ(Content(buffer), (std::vector<uint8_t>{'x', 'y', 'a', 'b', 'c'}));
    uint8_t taken[2] = {};
    ASSERT_TRUE(buffer.Take(taken, 2));
    EXPECT_EQ(taken[0], 'x');
    EXPECT_FALSE(buffer.Take(taken, 4));  // only three left: nothing taken
    EXPECT_EQ(buffer.Size(), 3u);
    buffer.Drop(1);
    buffer.Insert(xy, 1);  // reuses the dropped front
    EXPECT_EQ(Content(buffer), (std::vector<uint8_t>{'x', 'b', 'c'}));
    // Appending after many drops moves the rest down instead of growing.
    std::vector<uint8_t> fill(1000, 1);
    for (int i = 0; i < 50; ++i) {
        buffer.Append(fill.data(), fill.size());
        buffer.Drop(1000);
    }
    EXPECT_EQ(Content(buffer), std::vector<uint8_t>(3, 1));
    EXPECT_LE(buffer.Capacity(), 2048u);
    buffer.Drop(100);
    EXPECT_TRUE(buffer.Empty());
}

}  // namespace
}  // namespace kelt::net
