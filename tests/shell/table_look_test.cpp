#include "shell/table_look.h"

#include <gtest/gtest.h>

#include "platform/temp_folder.h"

namespace kelt::shell {
namespace {

using test::TempFolder;

TEST(ShellTableLookTest, DefaultsUnknownValuesAndWriteReadsBack) {
    TempFolder folder;
    const std::string ini = folder.File("kelt.ini");
    EXPECT_EQ(ReadTableLook(ini), TableLook{});
    EXPECT_EQ(ReadTableLook(ini).cardSize, TableLook::kCardSizeAuto);

    TempFolder::Write(ini, "[GAMESET]\nWidthFlag=1\nCardSize=7\nCardCounter=3\n");
    EXPECT_EQ(ReadTableLook(ini).cardSize, TableLook::kCardSizeAuto);  // unknown: the default
    EXPECT_EQ(ReadTableLook(ini).cardCounter, 1);

    TableLook look;
    look.cardSize = TableLook::kCardSizeClassic;
    look.cardCounter = 0;
    ASSERT_TRUE(WriteTableLook(ini, look));
    EXPECT_EQ(ReadTableLook(ini), look);
    EXPECT_EQ(TempFolder::Read(ini), "[GAMESET]\nWidthFlag=1\nCardSize=1\nCardCounter=0\n");
}

}  // namespace
}  // namespace kelt::shell
