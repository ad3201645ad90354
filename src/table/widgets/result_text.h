#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelt::table {

// The text of the deal result box (UTF-8, "\r\n" line ends as the box shows them): the
// settlement, the player who went out first, then the five seats' points.
struct DealResultText {
    std::int32_t flags = 0;                // settlement flags
    std::array<std::string, 5> names;      // by screen position 0..4
    std::array<std::int32_t, 5> points{};  // by screen position 0..4
    std::string firstOutName;
};

std::string SettlementText(std::int32_t flags);
std::string BuildDealResultText(const DealResultText& result);

}  // namespace kelt::table
