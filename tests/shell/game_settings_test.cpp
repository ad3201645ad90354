/*
 * Checks how game settings, the sound gate and the player list colours behave against small ini
 * files in a temporary folder. Reads fall back to defaults for whatever is absent, and writes must
 * leave unrelated content alone.
 */
#include "shell/game_settings.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/temp_folder.h"

namespace kelt::shell {
namespace {

using test::TempFolder;

TEST(ShellGameSettingsTest, MissingFileGivesDefaultsAndWriteReadsBack) {
    TempFolder folder;
    const std::string ini = folder.File("kelt.ini");
    // A file that does not exist reads as the defaults rather than as an error.
    EXPECT_EQ(ReadGameSettings(ini), GameSettings{});
    EXPECT_EQ(ReadGameSettings(ini).bankerColor, 16512);

    TempFolder::Write(ini, "[SKIN]\nPath=/s/skin.ini\n[GAMESET]\nsilence=1\n");
    GameSettings s = ReadGameSettings(ini);
    EXPECT_EQ(s.silence, 1);
    EXPECT_EQ(s.widthFlag, 0);
    s.silenceForPass = 1;
    s.bankerColor = 255;
    s.rejectKanPaiAsk = 1;
    s.widthFlag = 1;
    ASSERT_TRUE(WriteGameSettings(ini, s));
    EXPECT_EQ(ReadGameSettings(ini), s);
    EXPECT_EQ(ReadSkinPath(ini), "/s/skin.ini");  // the other section is untouched
    // Key names match without regard to case: "silence" keeps its spelling and place, while the
    // missing keys are added after it.
    EXPECT_EQ(TempFolder::Read(ini),
              "[SKIN]\nPath=/s/skin.ini\n[GAMESET]\nsilence=1\nBankerColor=255\n"
              "RejectKanPaiAsk=1\nSilenceForPass=1\nWidthFlag=1\n");

    // Changes the one key only; silence is read again below to show that it survived.
    ASSERT_TRUE(WriteWidthFlag(ini, 0));
    EXPECT_EQ(ReadWidthFlag(ini), 0);
    EXPECT_EQ(ReadGameSettings(ini).silence, 1);
}

TEST(ShellGameSettingsTest, SoundGate) {
    // Silence blocks both sounds tried, while silenceForPass blocks 2012 and lets 2005 through.
    const struct {
        std::int32_t silence;
        std::int32_t silenceForPass;
        int soundId;
        bool plays;
    } cases[] = {
        {0, 0, 2012, true},  {0, 1, 2012, false}, {0, 1, 2005, true},
        {1, 0, 2005, false}, {1, 0, 2012, false},
    };
    for (const auto& c : cases) {
        GameSettings s;
        s.silence = c.silence;
        s.silenceForPass = c.silenceForPass;
        EXPECT_EQ(ShouldPlayGameSound(s, c.soundId), c.plays)
            << c.silence << c.silenceForPass << " " << c.soundId;
    }
}

TEST(ShellGameSettingsTest, PlayerListColorsDefaultPerKey) {
    TempFolder folder;
    TempFolder::Write(folder.File("1001.dat"), "[PLAYER]\nKnowColor=5\n");
    // Each colour falls back on its own, so one stored key does not disturb the defaults of the
    // other two.
    const PlayerListColors colors = ReadPlayerListColors(folder.File("1001.dat"));
    EXPECT_EQ(colors.friendColor, 8421440);
    EXPECT_EQ(colors.knowColor, 5);
    EXPECT_EQ(colors.unwelcomeColor, 3158064);
}

}  // namespace
}  // namespace kelt::shell
