/*
 * Converts 32-bit signed integers to and from four little-endian bytes, one byte at a time, so
 * host byte order and pointer alignment don't matter.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace kelt::net {

// Every integer on the wire is 32-bit little-endian.
inline int32_t GetLe32(const uint8_t* p) {
    // The unsigned casts come before the shifts because p[3] << 24 could overflow a signed int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

inline void PutLe32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace kelt::net
