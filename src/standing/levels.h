#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelt::standing {

// kelt's level ladder: the level id follows from the points. The hall hands the names to the
// clients in the roster; the server puts id and name into scores and results.
int32_t LevelForPoints(int32_t points);
// The points each level starts at, ascending from 0 (the level is the last one reached).
std::span<const int32_t> LevelThresholds();
const std::vector<std::string>& LevelNames();  // UTF-8, index = level id
std::string LevelName(int32_t level);

}  // namespace kelt::standing
