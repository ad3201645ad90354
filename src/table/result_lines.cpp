/*
 * Turns the facts of a finished deal into a summary and the summary into chat lines.
 * SummariseResult picks the outcome text from the flags, completes the places, and builds one row
 * for each named seat before sorting. ResultChatLines works from that summary alone, so the chat
 * follows the same order and wording.
 */
#include "table/result_lines.h"

#include <algorithm>
#include <cstdio>

#include "rules/settlement.h"
#include "table/trick_marks.h"

namespace kelt::table {

namespace {

std::string Outcome(std::int32_t flags) {
    // A draw is tested first and hides any win or loss flag; after it the first match in table
    // order wins, and no match gives an empty text.
    if (flags & rules::SR_DRAW)
        return "和局";
    struct Case {
        std::int32_t flag;
        const char* text;
    };
    static constexpr Case kCases[] = {
        {rules::SR_WIN_1, "庄家一方（庄家和黑五）赢，每位对手输1份"},
        {rules::SR_WIN_2, "庄家一方（庄家和黑五）赢，每位对手输2份"},
        {rules::SR_WIN_3, "庄家一方（庄家和黑五）赢，每位对手输3份"},
        {rules::SR_LOSE_1, "庄家一方（庄家和黑五）输，每位对手赢1份"},
        {rules::SR_LOSE_2, "庄家一方（庄家和黑五）输，每位对手赢2份"},
        {rules::SR_ALONE_WIN, "庄家独打赢，其余四家各输4份"},
        {rules::SR_ALONE_LOSE, "庄家独打输，其余四家各赢4份"},
    };
    for (const Case& c : kCases) {
        if (flags & c.flag)
            return c.text;
    }
    return "";
}

std::string Signed(std::int32_t v) {
    // Zero prints as "0" without a sign, and negative numbers bring their own minus.
    return (v > 0 ? "+" : "") + std::to_string(v);
}

}  // namespace

ResultSummary SummariseResult(const ResultFacts& facts) {
    ResultSummary s;
    s.outcome = Outcome(facts.flags);
    if ((facts.flags & rules::SR_DOUBLED) && !(facts.flags & rules::SR_DRAW))
        s.doubled = "亮了黑五：本局输赢翻倍";
    // Worked on as a copy, since the facts are const. The first-out seat gets place 1 just when it
    // has no place and nobody else holds 1, so known places are not overwritten.
    std::array<int, kSeatCount> places = facts.places;
    // A restored deal may not know who went out first; the result says it.
    if (facts.firstOutPosition >= 0 && facts.firstOutPosition < kSeatCount &&
        places[facts.firstOutPosition] == 0 &&
        std::find(places.begin(), places.end(), 1) == places.end())
        places[facts.firstOutPosition] = 1;
    for (int p = 0; p < kSeatCount; ++p) {
        // A seat without a name gets no row, so there can be fewer than five.
        if (facts.names[p].empty())
            continue;
        ResultRow row;
        row.name = facts.names[p];
        row.place = CTrickMarks::PlaceName(places[p]);
        row.points = facts.points[p];
        row.silver = facts.silver[p];
        row.own = p == kOwnPosition;
        s.rows.push_back(row);
    }
    // Rows carry the place as text, so its number is found by matching PlaceName; text matching no
    // place ranks 6. Being stable, the sort keeps such seats in position order: places 0, 2, 1, 0,
    // 3 come out as positions 2, 1, 4, 0, 3.
    std::stable_sort(s.rows.begin(), s.rows.end(), [&](const ResultRow& a, const ResultRow& b) {
        auto rank = [](const std::string& place) {
            for (int k = 1; k <= kSeatCount; ++k) {
                if (place == CTrickMarks::PlaceName(k))
                    return k;
            }
            return kSeatCount + 1;
        };
        return rank(a.place) < rank(b.place);
    });
    return s;
}

std::vector<std::string> ResultChatLines(const ResultSummary& summary) {
    std::vector<std::string> lines;
    std::string head = "【本局结果】" + summary.outcome;
    if (!summary.doubled.empty())
        head += "（" + summary.doubled + "）";
    lines.push_back(head + "\r\n");
    for (const ResultRow& row : summary.rows) {
        std::string line = row.name + "：" + Signed(row.points) + "分，银子" + Signed(row.silver);
        if (!row.place.empty())
            line += "，" + row.place;
        lines.push_back(line + "\r\n");
    }
    return lines;
}

}  // namespace kelt::table
