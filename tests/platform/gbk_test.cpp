#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <array>

namespace kelt::platform {
namespace {

// "庄家" in GBK.
const std::string kBankerGbk = "\xD7\xAF\xBC\xD2";

TEST(PlatformGbkTest, RoundTripsChineseText) {
    std::string gbk;
    ASSERT_TRUE(Utf8ToGbk("庄家", gbk));
    EXPECT_EQ(gbk, kBankerGbk);
    const std::string text = "黑５ and 上游, 两 分 \"该程序必须从游戏大厅中启动\"";
    std::string back;
    ASSERT_TRUE(GbkToUtf8(Utf8ToGbk(text), back));
    EXPECT_EQ(back, text);
}

TEST(PlatformGbkTest, ReplacesWhatCannotBeConverted) {
    std::string gbk;
    EXPECT_FALSE(
        Utf8ToGbk("a\xF0\x9F\x83\x8F"
                  "b",
                  gbk));  // a playing-card emoji has no GBK form
    EXPECT_EQ(gbk, "a?b");
    EXPECT_FALSE(
        Utf8ToGbk("a\xFF"
                  "b",
                  gbk));  // not UTF-8
    EXPECT_EQ(gbk, "a?b");
    std::string utf8;
    EXPECT_FALSE(
        GbkToUtf8("x\xFF"
                  "y",
                  utf8));
    EXPECT_EQ(utf8, "x\xEF\xBF\xBDy");
    EXPECT_FALSE(GbkToUtf8("x\xD7", utf8));  // a lead byte without its second half
    EXPECT_EQ(utf8, "x\xEF\xBF\xBD");
}

TEST(PlatformGbkTest, CutsOnCharacterBoundaries) {
    const std::string text = "a" + kBankerGbk + "b";  // a, two double-byte characters, b
    const struct {
        std::size_t max;
        std::size_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {100, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(GbkCutLength(text, c.max), c.expected) << c.max;
    }
    // A second byte that looks like a lead byte does not shift the boundaries.
    EXPECT_EQ(GbkCutLength("\xB0\xA1\xB0\xA1", 3), 2u);
    EXPECT_EQ(CutUtf8ToGbkLength("庄家x", 3), "庄");
    EXPECT_EQ(CutUtf8ToGbkLength("庄家x", 5), "庄家x");
}

TEST(PlatformGbkTest, FixedFieldsAreZeroFilledAndTerminated) {
    std::array<std::uint8_t, 5> field;
    field.fill(0xEE);
    PutUtf8AsGbkField(field, "庄家x");  // 5 GBK bytes, 4 fit before the terminator
    EXPECT_EQ(field, (std::array<std::uint8_t, 5>{0xD7, 0xAF, 0xBC, 0xD2, 0}));
    EXPECT_EQ(GetGbkFieldAsUtf8(field), "庄家");

    PutUtf8AsGbkField(field, "a庄家");  // the second character would be cut in half
    EXPECT_EQ(field, (std::array<std::uint8_t, 5>{'a', 0xD7, 0xAF, 0, 0}));

    field.fill('z');  // no terminator at all: the whole field
    EXPECT_EQ(GetGbkField(field), "zzzzz");
    PutGbkField(std::span<std::uint8_t>(), "abc");  // an empty field takes nothing
}

}  // namespace
}  // namespace kelt::platform
