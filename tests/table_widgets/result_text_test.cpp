/*
 * Compares the deal result text with exact strings. Each case turns a set of flags into settlement
 * lines, first alone and then inside the whole text, where the names, points and first player out
 * come from Sample and stay the same.
 */
#include "table/widgets/result_text.h"

#include <gtest/gtest.h>

#include "rules/settlement.h"

namespace kelt::table {
namespace {

DealResultText Sample(std::int32_t flags) {
    DealResultText r;
    r.flags = flags;
    r.names = {"甲", "乙", "丙", "丁", "我"};
    r.points = {2, -1, -1, 2, -2};
    r.firstOutName = "丁";
    return r;
}

// Holds Sample's names and points in chair order, so the two must change together.
const char kScores[] = "甲：2分\r\n乙：-1分\r\n丙：-1分\r\n丁：2分\r\n我：-2分\r\n\r\n";

TEST(TableViewResultText, SettlementLinesFollowTheFlagsInOrder) {
    struct Case {
        std::int32_t flags;
        const char* settlement;
    } cases[] = {
        {kelt::rules::SR_DECIDED | kelt::rules::SR_WIN_2 | kelt::rules::SR_DOUBLED,
         "黑５和庄家方赢(扣2家)\r\n亮黑５加倍\r\n"},
        {kelt::rules::SR_DECIDED | kelt::rules::SR_LOSE_1, "黑５和庄家方输(扣1家)\r\n"},
        {kelt::rules::SR_DECIDED | kelt::rules::SR_ALONE_WIN | kelt::rules::SR_DOUBLED,
         "黑５独打赢\r\n亮黑５加倍\r\n"},
        {kelt::rules::SR_DECIDED | kelt::rules::SR_ALONE_LOSE, "黑５独打输\r\n"},
        // A draw says only that, whatever else is set.
        {kelt::rules::SR_DRAW | kelt::rules::SR_WIN_1 | kelt::rules::SR_DOUBLED, "和局\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettlementText(c.flags), c.settlement) << std::hex << c.flags;
        // The whole text is the settlement, an empty line, the first player out, another empty
        // line and the scores.
        EXPECT_EQ(BuildDealResultText(Sample(c.flags)),
                  std::string(c.settlement) + "\r\n" + "丁 上游！\r\n\r\n" + kScores)
            << std::hex << c.flags;
    }
}

}  // namespace
}  // namespace kelt::table
