#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "table/seat_position.h"

namespace kelt::table {

// One seat's line of a deal result, for the result box and the chat.
struct ResultRow {
    std::string name;
    std::string place;  // 上游, 二游, ... or empty when the seat did not go out
    std::int32_t points = 0;
    std::int32_t silver = 0;
    bool own = false;
};

struct ResultSummary {
    std::string outcome;          // who won, in plain words
    std::string doubled;          // the black-five doubling said plainly; empty when not doubled
    std::vector<ResultRow> rows;  // in finishing order, seats still holding cards last
};

struct ResultFacts {
    std::int32_t flags = 0;
    std::array<std::string, kSeatCount> names;      // by position
    std::array<std::int32_t, kSeatCount> points{};  // by position
    std::array<std::int32_t, kSeatCount> silver{};  // by position
    std::array<int, kSeatCount> places{};           // by position, 0: not out
    int firstOutPosition = -1;
};

ResultSummary SummariseResult(const ResultFacts& facts);
// The chat lines of a result (UTF-8, each ending in "\r\n").
std::vector<std::string> ResultChatLines(const ResultSummary& summary);

}  // namespace kelt::table
