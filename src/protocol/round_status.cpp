/*
 * Fills the round values from received data: Store copies integers in order from index 0, while
 * ApplyGameStart scatters them to other indexes and leaves the rest as they were.
 */
#include "protocol/round_status.h"

#include <algorithm>

#include "protocol/records/notifications.h"

namespace kelt::protocol {

void CRoundStatus::Store(ByteView data) {
    // Only whole integers count: 10 bytes write 2 values, and 300 bytes are cut to 260, which is
    // 65 values.
    const std::size_t n = std::min(data.size(), kSize) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        values_[i] = LoadI32(data, 4 * i);
    }
}

void CRoundStatus::ApplyGameStart(const GameStartNote& note) {
    const auto& v = note.values;
    // Integers 0-3 -> values 0-3, 4-8 -> 5-9, 9 -> 11 and 10 -> 10 (crossed), 11-21 -> 49-59,
    // 22 -> 60. Value 4 (the status flags) and the rest stay.
    for (std::size_t i = 0; i < 4; ++i) {
        values_[i] = v[i];
    }
    for (std::size_t i = 4; i <= 8; ++i) {
        values_[i + 1] = v[i];
    }
    values_[11] = v[9];
    values_[10] = v[10];
    for (std::size_t i = 11; i <= 21; ++i) {
        values_[i + 38] = v[i];
    }
    values_[60] = v[22];
}

void CRoundStatus::Clear() {
    values_.fill(0);
    bannerVisible_ = false;
}

void CRoundStatus::SetValue(std::size_t index, std::int32_t v) {
    if (index < kValues) {
        values_[index] = v;
    }
}

}  // namespace kelt::protocol
