#pragma once

#include <cstdint>
#include <string>

namespace kelt::shell {

// kelt's own table settings beside the five classic ones, in section "GAMESET" of the game's
// ini: how large the cards are drawn and whether the card counter shows.
struct TableLook {
    static constexpr std::int32_t kCardSizeAuto = 0;     // grows with the table
    static constexpr std::int32_t kCardSizeClassic = 1;  // always 71 x 96

    std::int32_t cardSize = kCardSizeAuto;  // "CardSize"
    std::int32_t cardCounter = 0;           // "CardCounter": 1 shows the card counter
    // "UIScale": the whole window in percent, 100..200; Qt takes it when the client starts.
    static constexpr std::int32_t kMinUiScale = 100;
    static constexpr std::int32_t kMaxUiScale = 200;
    std::int32_t uiScale = kMinUiScale;
    std::int32_t reduceMotion = 0;  // "ReduceMotion": 1 keeps cards and marks still

    bool operator==(const TableLook&) const = default;
};

TableLook ReadTableLook(const std::string& gameIniPath);
bool WriteTableLook(const std::string& gameIniPath, const TableLook& look);

}  // namespace kelt::shell
