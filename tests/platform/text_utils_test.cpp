#include "platform/text_utils.h"

#include <gtest/gtest.h>

#include <array>

namespace kelt::platform {
namespace {

TEST(PlatformHexTest, ReadsExactlyTheBytesOrLeavesThemAlone) {
    const std::array<std::uint8_t, 4> untouched = {9, 9, 9, 9};
    struct Case {
        const char* hex;
        bool ok;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {"00ff10Ab", true, {0x00, 0xFF, 0x10, 0xAB}},
        {"00ff10a", false, untouched},     // one digit short
        {"00ff10abcd", false, untouched},  // too long
        {"00ff10ag", false, untouched},    // not a digit, found after good ones
        {"", false, untouched},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> out = untouched;
        EXPECT_EQ(FromHex(c.hex, out), c.ok) << c.hex;
        EXPECT_EQ(out, c.bytes) << c.hex;
    }
    const std::array<std::uint8_t, 3> bytes = {0x01, 0xAB, 0xFF};
    std::array<std::uint8_t, 3> back{};
    ASSERT_TRUE(FromHex(ToHex(bytes.data(), bytes.size()), back));
    EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace kelt::platform
