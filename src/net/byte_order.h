#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelt::net {

// Every integer on the wire is 32-bit little-endian. Read and written as one word: compilers
// left a shift per byte in the record accessors of every frame.
inline int32_t GetLe32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return static_cast<int32_t>(v);
}

inline void PutLe32(uint8_t* p, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, sizeof v);
}

}  // namespace kelt::net
