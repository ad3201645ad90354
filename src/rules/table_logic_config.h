#pragma once

// The configuration a table logic object is built with. MakeRules always uses the game's values.

#include <array>
#include <cstdint>

namespace kelt::rules {

inline constexpr int32_t RF_BOMB_KICKER = 0x2;        // a bomb may carry one extra card
inline constexpr int32_t RF_LOW_WRAP = 0x4;           // 3, 2-3 or A-2-3 may stand below the 4
inline constexpr int32_t RF_NO_HIGH_TWO_THREE = 0x8;  // otherwise no 2 or 3 inside a run

struct TableLogicConfig {
    // Table level. The host settings are kept for the table host and read by nothing here.
    int32_t hostSetting1 = -1;
    int32_t hostSetting2 = -1;
    int32_t hostSetting3 = 1;
    int32_t chairs = 5;
    int32_t ruleFlags = RF_LOW_WRAP | RF_NO_HIGH_TWO_THREE;
    int32_t hostSetting6 = 0;
    int32_t hostChairLimit = 3;
    // Card level.
    int32_t deckSize = 52;
    int32_t copies = 1;
    int32_t largestHand = 11;
    int32_t cardsAside = 0;
    int32_t suitRankUsed = 56;
    int32_t suitRankRow = 14;
    int32_t rankUsed = 14;
    // Minimum run length by group size: singles 3, pairs 2, larger groups never run.
    std::array<int32_t, 16> minRunLength{0, 3, 2};
    int32_t hostTurnSeconds = 20;
    int32_t hostSetting17 = 4;
    int32_t hostSetting18 = 2;
    int32_t hostSetting19 = 400;
    int32_t hostSetting20 = 0;
    int32_t hostSetting21 = 100;
};

}  // namespace kelt::rules
