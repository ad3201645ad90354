/*
 * Feeds hand-made deal facts to SummariseResult and checks the rows and outcome text it builds,
 * then checks the chat lines that ResultChatLines makes from that summary.
 */
#include "table/result_lines.h"

#include <gtest/gtest.h>

#include "rules/settlement.h"

namespace kelt::table {
namespace {

// Each list is indexed by position, and position 4 is the own seat. Place 0 means no known place:
// positions 1, 4 and 3 went out in that order, so their rows come first, and 甲 and 丙 follow in
// position order.
ResultFacts Facts(std::int32_t flags) {
    ResultFacts f;
    f.flags = flags;
    f.names = {"甲", "乙", "丙", "丁", "我"};
    f.points = {-2, 4, -2, -2, 2};
    f.silver = {-200, 400, -200, -200, 200};
    f.places = {0, 1, 0, 3, 2};
    f.firstOutPosition = 1;
    return f;
}

TEST(ResultLinesTest, RowsInFinishingOrderWithPointsSilverAndPlace) {
    const ResultSummary s =
        SummariseResult(Facts(rules::SR_DECIDED | rules::SR_WIN_2 | rules::SR_DOUBLED));
    ASSERT_EQ(s.rows.size(), 5u);
    const char* order[] = {"乙", "我", "丁", "甲", "丙"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.rows[i].name, order[i]) << i;
    EXPECT_EQ(s.rows[0].place, "上游");
    EXPECT_EQ(s.rows[1].place, "二游");
    EXPECT_TRUE(s.rows[1].own);
    EXPECT_EQ(s.rows[3].place, "");
    EXPECT_EQ(s.outcome, "庄家一方（庄家和黑五）赢，每位对手输2份");
    EXPECT_EQ(s.doubled, "亮了黑五：本局输赢翻倍");

    const std::vector<std::string> lines = ResultChatLines(s);
    // One line for the outcome plus one per row, so row i is line i + 1; a row without a place
    // ends after the silver.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "【本局结果】庄家一方（庄家和黑五）赢，每位对手输2份（亮了黑五：本局输赢翻倍）\r\n");
    EXPECT_EQ(lines[1], "乙：+4分，银子+400，上游\r\n");
    EXPECT_EQ(lines[4], "甲：-2分，银子-200\r\n");
}

TEST(ResultLinesTest, DrawSaysNoDoublingAndFirstOutFillsAnUnknownOrder) {
    ResultFacts f = Facts(rules::SR_DRAW | rules::SR_DOUBLED);
    f.places = {};  // a restored deal: the places before it are unknown
    f.firstOutPosition = 3;
    const ResultSummary s = SummariseResult(f);
    EXPECT_EQ(s.outcome, "和局");
    EXPECT_EQ(s.doubled, "");
    EXPECT_EQ(s.rows[0].name, "丁");
    EXPECT_EQ(s.rows[0].place, "上游");

    f.names[2].clear();  // an empty chair has no row
    EXPECT_EQ(SummariseResult(f).rows.size(), 4u);
}

}  // namespace
}  // namespace kelt::table
