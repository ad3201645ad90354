#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelt::webfilter {

// One row of the score board: a seated player's name, last deal and running total.
struct ScoreRow {
    int chair = 0;
    std::string name;  // UTF-8
    std::string last;
    std::string total;
};

// "%d" for a negative value, " %d" (a leading blank) otherwise.
std::string FormatScore(std::int32_t value);

// Rows for chairs 0..4 in order; a chair whose name is empty gives none.
std::vector<ScoreRow> BuildScoreRows(const std::function<std::string(int chair)>& chairName,
                                     const std::array<std::int32_t, 5>& last,
                                     const std::array<std::int32_t, 5>& totals);

}  // namespace kelt::webfilter
