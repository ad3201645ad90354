/*
 * Turns an amount of silver into a fixed title by scanning a constant table; the returned views
 * point at string literals, so they stay valid for the whole program.
 */
#include "protocol/wealth_title.h"

#include <array>
#include <utility>

namespace kelt::protocol {

std::string_view GetWealthTitle(std::int64_t silver) {
    // Thresholds from 100 up are 100 * 2^n.
    static constexpr std::array<std::pair<std::int64_t, std::string_view>, 20> kTitles{{
        {26214400, "世界首富"}, {13107200, "超级大富豪"},
        {6553600, "超级富豪"},  {3276800, "大富豪"},
        {1638400, "富豪"},      {819200, "董事长"},
        {409600, "副董事长"},   {204800, "董事"},
        {102400, "总裁"},       {51200, "副总裁"},
        {25600, "总经理"},      {12800, "副总经理"},
        {6400, "经理"},         {3200, "副经理"},
        {1600, "主管"},         {800, "副主管"},
        {400, "正式工"},        {200, "合同工"},
        {100, "临时工"},        {0, "待业"},
    }};
    // The rows must stay in descending order because the first threshold reached wins: 1599 misses
    // 1600 and stops at 800. The last row is 0, so just negative amounts leave the loop.
    for (const auto& [threshold, title] : kTitles) {
        if (silver >= threshold) {
            return title;
        }
    }
    return "负债";
}

}  // namespace kelt::protocol
