/*
 * Checks the reason given when a selection may not be played, and the text shown for it. CheckPlay
 * works only from the PlayCheck it is handed, so each case fills in the turn, the phase, the lead
 * and both card lists by hand.
 */
#include "table/play_block.h"

#include <gtest/gtest.h>

#include "rules/card_text.h"

namespace kelt::table {
namespace {

// Four 7s beat a pair of 9s although the patterns differ, while a pair of jacks on a single 9
// counts as not higher.
TEST(PlayBlockTest, ReasonForEachSelection) {
    const struct {
        bool ownTurn;
        bool playPhase;
        bool leading;
        const char* selection;
        const char* lastPlay;
        PlayBlock block;
    } cases[] = {
        {true, true, false, "", "9H", PlayBlock::NoSelection},
        {false, true, false, "JD", "9H", PlayBlock::NotYourTurn},
        {true, false, true, "JD", "", PlayBlock::NotPlayPhase},
        {true, true, true, "JD QD", "", PlayBlock::NotAPattern},
        {true, true, false, "8D", "9H", PlayBlock::NotHigher},
        {true, true, false, "JD JC", "9H", PlayBlock::NotHigher},  // another pattern
        {true, true, false, "JD", "9H", PlayBlock::None},
        {true, true, true, "8D", "9H", PlayBlock::None},  // leading: the old play does not count
        {true, true, false, "7D 7C 7H 7S", "9H 9D", PlayBlock::None},
    };
    for (const auto& c : cases) {
        PlayCheck check;
        check.ownTurn = c.ownTurn;
        check.playPhase = c.playPhase;
        check.leading = c.leading;
        check.selection = test::Cards(c.selection);
        check.lastPlay = test::Cards(c.lastPlay);
        EXPECT_EQ(CheckPlay(check), c.block) << c.selection << " on " << c.lastPlay;
    }
    EXPECT_STREQ(PlayBlockText(PlayBlock::None), "");
    // An empty selection blocks the play but has no message, just like a play that is allowed.
    EXPECT_STREQ(PlayBlockText(PlayBlock::NoSelection), "");
    EXPECT_STRNE(PlayBlockText(PlayBlock::NotHigher), "");
}

}  // namespace
}  // namespace kelt::table
