#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelt::platform {

// The C library's decimal conversion (atoi) without its undefined overflow: leading blanks
// and a sign are allowed, conversion stops at the first non-digit, no number gives 0, and
// the result is clamped to 32 bits.
std::int32_t ParseDecimalInt(std::string_view text);

// The longest prefix of at most maxBytes bytes that does not end inside a UTF-8 sequence
// (bytes that are no valid UTF-8 count as single characters).
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// The bytes of the UTF-8 character at the front of text: 1 to 4 for a valid sequence, 1 for
// a byte that starts none (so that invalid text still advances one byte per character).
std::size_t Utf8SequenceLength(std::string_view text);

// The first maxChars characters, a byte that is no valid UTF-8 counting as one: never more
// than 4 × maxChars bytes, whatever the input.
std::string CutUtf8Chars(std::string_view text, std::size_t maxChars);

// Lowercase hexadecimal, "%02x" per byte.
std::string ToHex(const std::uint8_t* bytes, std::size_t count);

// Reads exactly out.size() bytes written as hexadecimal digits of either case (a key kept in
// an ini setting). False, leaving out as it was, for another length or any other character.
bool FromHex(std::string_view hex, std::span<std::uint8_t> out);

}  // namespace kelt::platform
