/*
 * Checks with tables of cases that CutUtf8Chars cuts by characters even in broken UTF-8, and that
 * FromHex fills its output completely or not at all. The text streamed into each check tells which
 * case failed.
 */
#include "platform/text_utils.h"

#include <gtest/gtest.h>

#include <array>

namespace kelt::platform {
namespace {

// A cut by characters stays within 4 bytes per character whatever the bytes are: invalid
// bytes count one each.
TEST(PlatformUtf8Test, CutByCharactersIsBoundedInBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t chars;
        std::string expected;
    } cases[] = {
        {"Ascii", "abcdef", 3, "abc"},
        {"Chinese", "宋体字", 2, "宋体"},
        {"FourByte", "\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
        {"ShorterThanLimit", "ab", 5, "ab"},
        {"ContinuationBytesOnly", std::string(145, '\x80'), 31, std::string(31, '\x80')},
        {"TruncatedSequence",
         "\xE5\xAE"
         "abc",
         3,
         "\xE5\xAE"
         "a"},
        {"Overlong", "\xC0\xAFxy", 3, "\xC0\xAFx"},
        {"Surrogate", "\xED\xA0\x80z", 2, "\xED\xA0"},
        {"BeyondUnicode", "\xF5\x80\x80\x80", 2, "\xF5\x80"},
    };
    // A stray byte uses up one character: with a limit of 3, E5 AE followed by abc keeps the two
    // stray bytes and the a. Of 145 continuation bytes a limit of 31 leaves 31, well below the
    // bound of 4 * 31 = 124.
    for (const Case& c : cases) {
        const std::string cut = CutUtf8Chars(c.text, c.chars);
        EXPECT_EQ(cut, c.expected) << c.name;
        EXPECT_LE(cut.size(), 4 * c.chars) << c.name;
    }
}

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
        // Starts as 9 9 9 9 for each case, so a decoder that stored good digits before meeting the
        // bad one would fail the comparison below.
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
