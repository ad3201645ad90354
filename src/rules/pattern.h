#pragma once

// Pattern types and the record in which a classified play travels (a play request carries one).

#include <array>
#include <cstdint>

namespace kelt::rules {

inline constexpr int32_t PT_NONE = 0;
inline constexpr int32_t PT_SINGLE = 1;
inline constexpr int32_t PT_PAIR = 2;
inline constexpr int32_t PT_TRIPLE = 4;
inline constexpr int32_t PT_STRAIGHT = 16;
inline constexpr int32_t PT_PAIR_RUN = 32;
inline constexpr int32_t PT_TRIPLE_RUN = 64;  // declared for completeness; never classified here
inline constexpr int32_t PT_BOMB = 256;
inline constexpr int32_t PT_QUAD_RUN = 512;  // declared for completeness; never classified here

inline constexpr int kPatternRecordSize = 7;
inline constexpr int kPatternTypeIndex = 0;
inline constexpr int kPatternValueIndex = 2;

// Seven signed 32-bit values: [0] type, [2] value, the rest 0.
struct PatternRecord {
    std::array<int32_t, kPatternRecordSize> values{};

    int32_t Type() const { return values[kPatternTypeIndex]; }
    int32_t Value() const { return values[kPatternValueIndex]; }
    void Clear() { values.fill(0); }
    void Set(int32_t type, int32_t value) {
        Clear();
        values[kPatternTypeIndex] = type;
        values[kPatternValueIndex] = value;
    }
    friend bool operator==(const PatternRecord&, const PatternRecord&) = default;
};

}  // namespace kelt::rules
