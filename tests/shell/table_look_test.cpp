/*
 * Checks how the table look settings are read from and written to an ini file in a temporary
 * folder: the defaults, values outside the known ones, and a written look reading back equal.
 */
#include "shell/table_look.h"

#include <gtest/gtest.h>

#include "platform/temp_folder.h"

namespace kelt::shell {
namespace {

using test::TempFolder;

TEST(ShellTableLookTest, DefaultsUnknownValuesAndWriteReadsBack) {
    TempFolder folder;
    const std::string ini = folder.File("kelt.ini");
    // Nothing has been written to the ini yet, so the whole look must equal a default one.
    EXPECT_EQ(ReadTableLook(ini), TableLook{});
    EXPECT_EQ(ReadTableLook(ini).cardSize, TableLook::kCardSizeAuto);

    TempFolder::Write(ini, "[GAMESET]\nWidthFlag=1\nCardSize=7\nCardCounter=3\n");
    EXPECT_EQ(ReadTableLook(ini).cardSize, TableLook::kCardSizeAuto);  // unknown: the default
    EXPECT_EQ(ReadTableLook(ini).cardCounter, 1);

    TableLook look;
    look.cardSize = TableLook::kCardSizeClassic;
    look.cardCounter = 0;
    look.reduceMotion = 1;
    ASSERT_TRUE(WriteTableLook(ini, look));
    EXPECT_EQ(ReadTableLook(ini), look);
    // WidthFlag was in the file before and stays. Keys already present change in place, and the
    // two new ones follow them.
    EXPECT_EQ(TempFolder::Read(ini),
              "[GAMESET]\nWidthFlag=1\nCardSize=1\nCardCounter=0\nReduceMotion=1\nUIScale=100\n");
}

// The window scale keeps to 100..200 percent whatever the file says.
TEST(ShellTableLookTest, WindowScaleIsKeptInItsRange) {
    TempFolder folder;
    const std::string ini = folder.File("kelt.ini");
    const std::pair<const char*, int> cases[] = {
        {"", 100},
        {"UIScale=150\n", 150},
        {"UIScale=200\n", 200},
        {"UIScale=50\n", 100},
        {"UIScale=300\n", 200},
        {"UIScale=-5\n", 100},
        {"UIScale=abc\n", 100},
    };
    for (const auto& [line, scale] : cases) {
        TempFolder::Write(ini, std::string("[GAMESET]\n") + line);
        // Out-of-range numbers go to the nearer end, so 50 gives 100 and 300 gives 200; text that
        // is no number gives 100.
        EXPECT_EQ(ReadTableLook(ini).uiScale, scale) << line;
    }
    TableLook look;
    look.uiScale = 175;
    ASSERT_TRUE(WriteTableLook(ini, look));
    EXPECT_EQ(ReadTableLook(ini).uiScale, 175);
}

}  // namespace
}  // namespace kelt::shell
