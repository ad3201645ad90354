/*
 * Builds the plain text of a deal result from the settlement flags, the names and the points.
 * BuildDealResultText puts the SettlementText lines first, then the player who went out first,
 * then one score line per position, with blank lines between the parts.
 */
#include "table/widgets/result_text.h"

#include <cstdio>

#include "rules/settlement.h"

namespace kelt::table {

namespace {

std::string Format(const char* format, const std::string& text, int value) {
    char buffer[256];
    // snprintf stops at 255 bytes plus the terminator, so a very long name costs the tail of its
    // line.
    std::snprintf(buffer, sizeof buffer, format, text.c_str(), value);
    return buffer;
}

}  // namespace

std::string SettlementText(std::int32_t flags) {
    using namespace kelt;
    // A draw returns at once, whatever other flags are set.
    if (flags & rules::SR_DRAW) {
        return "和局\r\n";
    }
    struct Line {
        std::int32_t flag;
        const char* text;
    };
    static constexpr Line kLines[] = {
        {rules::SR_WIN_1, "黑５和庄家方赢(扣1家)\r\n"},
        {rules::SR_WIN_2, "黑５和庄家方赢(扣2家)\r\n"},
        {rules::SR_WIN_3, "黑５和庄家方赢(扣3家)\r\n"},
        {rules::SR_LOSE_1, "黑５和庄家方输(扣1家)\r\n"},
        {rules::SR_LOSE_2, "黑５和庄家方输(扣2家)\r\n"},
        {rules::SR_ALONE_WIN, "黑５独打赢\r\n"},
        {rules::SR_ALONE_LOSE, "黑５独打输\r\n"},
        {rules::SR_DOUBLED, "亮黑５加倍\r\n"},
    };
    std::string text;
    for (const Line& line : kLines) {
        // Flags combine: each match adds its line in table order, and no match leaves the text
        // empty.
        if (flags & line.flag) {
            text += line.text;
        }
    }
    return text;
}

std::string BuildDealResultText(const DealResultText& r) {
    std::string scores;
    for (int position = 0; position < 5; ++position) {
        scores += Format("%s：%d分\r\n", r.names[position], r.points[position]);
    }
    scores += "\r\n";
    std::string firstOut = r.firstOutName + " 上游！\r\n\r\n";
    return SettlementText(r.flags) + "\r\n" + firstOut + scores;
}

}  // namespace kelt::table
