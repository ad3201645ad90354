/*
 * Turns the scores of the chairs into text rows for the score board, leaving out chairs without a
 * name.
 */
#include "webfilter/score_rows.h"

namespace kelt::webfilter {

std::string FormatScore(std::int32_t value) {
    // 15 gives " 15" and -15 gives "-15": equal lengths for equal digits.
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::vector<ScoreRow> BuildScoreRows(const std::function<std::string(int chair)>& chairName,
                                     const std::array<std::int32_t, 5>& last,
                                     const std::array<std::int32_t, 5>& totals) {
    std::vector<ScoreRow> rows;
    for (int chair = 0; chair < 5; ++chair) {
        std::string name = chairName ? chairName(chair) : std::string();
        if (name.empty()) {
            continue;
        }
        const auto k = static_cast<std::size_t>(chair);
        // Rows close up over empty chairs: with 0 and 3 seated, row 1 holds chair 3.
        rows.push_back({chair, std::move(name), FormatScore(last[k]), FormatScore(totals[k])});
    }
    return rows;
}

}  // namespace kelt::webfilter
