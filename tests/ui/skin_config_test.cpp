/*
 * Checks the skin settings code that works on plain values and files and needs no QApplication. It
 * covers reading colour text, deriving the wait bar's six stripes from two colours, the order of
 * skins in the menu, and reading a skin file. The file test writes its own skin under the
 * temporary folder and removes it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/skin_config/skin_color.h"
#include "ui/skin_config/skin_file.h"
#include "ui/skin_config/skin_menu_order.h"
#include "ui/skin_config/wait_bar_colors.h"

namespace kelt::ui {
namespace {

struct ColorCase {
    const char* text;
    SkinColor expected;
};

class SkinColorParse : public ::testing::TestWithParam<ColorCase> {};

// The second argument is the fallback, which must come back unchanged when the text holds no
// number.
TEST_P(SkinColorParse, ReadsOneTwoOrThreeNumbers) {
    EXPECT_EQ(ParseSkinColor(GetParam().text, 0xABCDEF), GetParam().expected) << GetParam().text;
}

// A missing component repeats the last one given, so "10 20" gives (10, 20, 20). Values are cut to
// 0..255, so 300 becomes 255 and -5 becomes 0. Green sits in the second byte of the packed colour:
// 64 * 256 = 16384.
INSTANTIATE_TEST_SUITE_P(Texts, SkinColorParse,
                         ::testing::Values(ColorCase{"10 20 30", MakeSkinColor(10, 20, 30)},
                                           ColorCase{"10", MakeSkinColor(10, 10, 10)},
                                           ColorCase{"10   20 30", MakeSkinColor(10, 20, 30)},
                                           ColorCase{"10 20", MakeSkinColor(10, 20, 20)},
                                           ColorCase{"  0 64 0  ", 16384}, ColorCase{"", 0xABCDEF},
                                           ColorCase{"   ", 0xABCDEF},
                                           ColorCase{"46 70 2648", MakeSkinColor(46, 70, 255)},
                                           ColorCase{"300 -5 20", MakeSkinColor(255, 0, 20)}),
                         [](const ::testing::TestParamInfo<ColorCase>& param) {
                             return "Case" + std::to_string(param.index);
                         });

// Stripe 3 is the foreground and stripe 0 the background, with steps of (100 - 40) / 3 = 20
// between them and stripes 4 and 5 mirroring 2 and 1. Rotating moves the last stripe, 80, to the
// front and the foreground from 3 to 4.
TEST(WaitBarColors, StripesFadeTowardsTheBackgroundAndRotateRight) {
    auto stripes = WaitBarStripes(MakeSkinColor(40, 40, 40), MakeSkinColor(100, 100, 100));
    const int greys[] = {100, 80, 60, 40, 60, 80};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(stripes[i], MakeSkinColor(greys[i], greys[i], greys[i])) << i;
    }
    RotateWaitBarStripes(stripes);
    EXPECT_EQ(stripes[0], MakeSkinColor(80, 80, 80));
    EXPECT_EQ(stripes[4], MakeSkinColor(40, 40, 40));
}

TEST(WaitBarColors, ComponentStopsAtTheBackground) {
    // Red: step (200-10)/3 = 63 and stops at 10; blue: step 0 keeps the foreground's 50.
    const auto stripes = WaitBarStripes(MakeSkinColor(200, 0, 50), MakeSkinColor(10, 90, 50));
    // 200 - 63 = 137, then 74, then 11. The division drops the remainder of 190 / 3, so the last
    // stripe ends one short of the background's 10.
    EXPECT_EQ(SkinRed(stripes[2]), 137);
    EXPECT_EQ(SkinRed(stripes[1]), 74);
    EXPECT_EQ(SkinRed(stripes[0]), 11);
    EXPECT_EQ(SkinRed(stripes[5]), 74);
    EXPECT_EQ(SkinGreen(stripes[0]), 90);  // step -30: 30, 60, 90
    EXPECT_EQ(SkinBlue(stripes[0]), 50);
}

TEST(SkinMenuOrder, SixteenInIndexOrderThenLastGroupFirst) {
    EXPECT_EQ(SkinMenuOrder(0), std::vector<int>{});
    EXPECT_EQ(SkinMenuOrder(3), (std::vector<int>{0, 1, 2}));
    // Twenty skins make a full group, 0 to 15, and a last group, 16 to 19, which is put in front.
    std::vector<int> expected;
    for (int i = 16; i < 20; ++i) expected.push_back(i);
    for (int i = 0; i < 16; ++i) expected.push_back(i);
    EXPECT_EQ(SkinMenuOrder(20), expected);
}

TEST(SkinFile, ReadsKeysTrimmedWithDefaults) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelt-skinfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "skin.ini").string();
    std::ofstream(path) << "[SKIN]\nName=Green\n[CommColors]\nWaitBarfg=  1 2 3 \n"
                        << "[BitmapResource]\nCommDlgBK= wait.png \n[DLGBAR]\nBTNWidth=33\n";
    const CSkinFile skin(path);
    EXPECT_EQ(skin.Name(), "Green");
    EXPECT_EQ(skin.Dir(), dir.string() + "/");
    EXPECT_EQ(skin.ReadColor("CommColors", "WaitBarfg", 0), MakeSkinColor(1, 2, 3));
    // The key is absent from the file, so the default comes back as given.
    EXPECT_EQ(skin.ReadColor("CommColors", "WaitBarbg", 4363379), 4363379u);
    EXPECT_EQ(skin.BitmapResource("CommDlgBK"), dir.string() + "/wait.png");
    EXPECT_EQ(skin.ReadInt("DLGBAR", "BTNWidth", 0), 33);
    // A file that does not exist is no error; the name falls back to a default.
    EXPECT_EQ(CSkinFile(dir.string() + "/missing.ini").Name(), "方案");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelt::ui
