/*
 * Maps points to a level id and the id to its display name, through two tables that share one
 * index.
 */
#include "standing/levels.h"

#include <array>

namespace kelt::standing {

namespace {
constexpr std::array<int32_t, 12> kThresholds = {0,   20,   50,   100,  200,   400,
                                                 800, 1600, 3200, 6400, 12800, 25600};
}  // namespace

int32_t LevelForPoints(int32_t points) {
    int32_t level = 0;
    // The thresholds ascend, so the last match is the highest level reached: 150 points pass 0,
    // 20, 50 and 100 and give level 3. Negative points match none and stay at 0.
    for (size_t i = 0; i < kThresholds.size(); ++i) {
        if (points >= kThresholds[i]) {
            level = static_cast<int32_t>(i);
        }
    }
    return level;
}

std::span<const int32_t> LevelThresholds() {
    return kThresholds;
}

const std::vector<std::string>& LevelNames() {
    static const std::vector<std::string> names = {"新手", "学徒", "新秀", "熟手", "好手", "高手",
                                                   "能手", "专家", "大师", "宗师", "牌王", "牌圣"};
    return names;
}

// An id outside the table gives an empty string.
std::string LevelName(int32_t level) {
    const auto& names = LevelNames();
    if (level < 0 || static_cast<size_t>(level) >= names.size()) {
        return {};
    }
    return names[static_cast<size_t>(level)];
}

}  // namespace kelt::standing
