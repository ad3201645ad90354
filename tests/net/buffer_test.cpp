/*
 * Pins down how the byte buffer grows and how its front behaves. Capacity must come in whole steps
 * of 1024 without a reallocation per append, and bytes can be put before, taken from or dropped
 * off the front without disturbing the rest. The tests look only at size, capacity and content, so
 * the inner layout is free to change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/nxl_buffer.h"

namespace kelt::net {
namespace {

std::vector<uint8_t> Content(const CNxlBuffer& b) {
    return {b.Data(), b.Data() + b.Size()};
}

TEST(NetBuffer, CapacityGrowsInWholeStepsOf1024) {
    CNxlBuffer buffer;
    const uint8_t one = 1;
    buffer.Append(&one, 1);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    // 2049 bytes need three steps, 3072, while 1024 bytes fill one step exactly and must not start
    // a second.
    EXPECT_EQ(CNxlBuffer(std::vector<uint8_t>(2049).data(), 2049).Capacity(), 3072u);
    EXPECT_EQ(CNxlBuffer(std::vector<uint8_t>(1024).data(), 1024).Capacity(), 1024u);

    // Growing piece by piece: always whole steps, and few reallocations.
    const std::vector<uint8_t> piece(4004, 7);
    int growths = 0;
    size_t capacity = buffer.Capacity();
    for (int i = 0; i < 1000; ++i) {
        buffer.Append(piece.data(), piece.size());
        ASSERT_EQ(buffer.Capacity() % 1024, 0u);
        ASSERT_GE(buffer.Capacity(), buffer.Size());
        if (buffer.Capacity() != capacity) {
            ++growths;
            capacity = buffer.Capacity();
        }
    }
    // Growing by just the steps needed would reallocate on each of the 1000 appends, since a piece
    // is longer than a step.
    EXPECT_LT(growths, 40);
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
    // The first drop takes x, b, c and 997 fill bytes; from then on three fill bytes remain after
    // each round. The content peaks at 1003 bytes, so two steps are ample.
    EXPECT_EQ(Content(buffer), std::vector<uint8_t>(3, 1));
    EXPECT_LE(buffer.Capacity(), 2048u);
    // Dropping more than the three bytes held empties the buffer.
    buffer.Drop(100);
    EXPECT_TRUE(buffer.Empty());
}

}  // namespace
}  // namespace kelt::net
