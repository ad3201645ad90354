/*
 * Builds the AES S-box, its inverse and the eight round tables as compile-time constants. The
 * definitions form a chain: Xtime gives Mul, MakeSbox fills kSbox, MakeInvSbox inverts it, and
 * MakeTe and MakeTd combine the boxes with the column multipliers. Each constant must therefore
 * stay below those it reads.
 */
#pragma once

// Tables of the portable AES engine, computed at compile time from the field arithmetic.

#include <array>
#include <cstdint>

namespace kelt::net::aes_detail {

// Multiplies by 2 in the AES field. When the top bit falls out, 0x1b reduces the result: 0x80
// becomes 0x1b.
constexpr uint8_t Xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication with XOR as the addition. Mul(0x80, 3) is 0x80 ^ 0x1b = 0x9b.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) {
            r ^= a;
        }
        a = Xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::array<uint8_t, 256> MakeSbox() {
    // Walk the multiplicative group with generator 3 to get every inverse in one pass.
    std::array<uint8_t, 256> sbox{};
    // p and q remain inverses of each other throughout. The first pass makes p = 3 and q = 0xf6,
    // whose product is 1, and stores sbox[3] = 0x7b.
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ Xtime(p));  // p *= 3
        q ^= static_cast<uint8_t>(q << 1);       // q /= 3
        q ^= static_cast<uint8_t>(q << 2);
        q ^= static_cast<uint8_t>(q << 4);
        if (q & 0x80) {
            q ^= 0x09;
        }
        sbox[p] =
            static_cast<uint8_t>(q ^ Rotl8(q, 1) ^ Rotl8(q, 2) ^ Rotl8(q, 3) ^ Rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and the walk never reaches it, so its entry is set by hand.
    sbox[0] = 0x63;
    return sbox;
}

inline constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInvSbox() {
    std::array<uint8_t, 256> inv{};
    for (int i = 0; i < 256; ++i) {
        inv[kSbox[i]] = static_cast<uint8_t>(i);
    }
    return inv;
}

inline constexpr std::array<uint8_t, 256> kInvSbox = MakeInvSbox();

constexpr uint32_t Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(c) << 8 | d;
}

// n must be 1 to 31, as n = 0 would shift by 32, which is undefined. MakeTe and MakeTd test for
// rotation 0 for that reason.
constexpr uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

using Table = std::array<uint32_t, 256>;

constexpr Table MakeTe(int rotation) {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kSbox[i];
        // One MixColumns column for byte s. For i = 0, s is 0x63 and w is 0xc66363a5; rotation 1
        // turns that into 0xa5c66363, the same column for a byte one row lower.
        const uint32_t w = Word(Mul(s, 2), s, s, Mul(s, 3));
        t[i] = rotation == 0 ? w : Rotr(w, 8 * rotation);
    }
    return t;
}

constexpr Table MakeTd(int rotation) {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kInvSbox[i];
        const uint32_t w = Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
        t[i] = rotation == 0 ? w : Rotr(w, 8 * rotation);
    }
    return t;
}

inline constexpr Table kTe0 = MakeTe(0);
inline constexpr Table kTe1 = MakeTe(1);
inline constexpr Table kTe2 = MakeTe(2);
inline constexpr Table kTe3 = MakeTe(3);
inline constexpr Table kTd0 = MakeTd(0);
inline constexpr Table kTd1 = MakeTd(1);
inline constexpr Table kTd2 = MakeTd(2);
inline constexpr Table kTd3 = MakeTd(3);

}  // namespace kelt::net::aes_detail
