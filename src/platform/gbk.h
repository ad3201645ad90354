#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelt::platform {

// GBK (code page 936) is the encoding of every text inside the records exchanged with the
// server and the hall; kelt keeps its own texts in UTF-8. Conversions go through iconv.

// Converts the whole text. A character GBK cannot hold becomes '?'; the result is false
// when that happened (the converted text is still returned).
bool Utf8ToGbk(std::string_view utf8, std::string& gbk);
// Converts the whole text. Bytes that are no valid GBK become U+FFFD; false when that
// happened.
bool GbkToUtf8(std::string_view gbk, std::string& utf8);

// Convenience forms that ignore the replacement report.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// The length of the longest prefix of `gbk` of at most maxBytes bytes that does not end
// inside a double-byte character.
std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes);
// The same prefix as a text.
std::string CutGbk(std::string_view gbk, std::size_t maxBytes);

// The text as it comes back from a GBK field of maxGbkBytes bytes: converted to GBK (what
// GBK cannot hold becomes '?'), cut on a character boundary, converted back to UTF-8. For
// limits counted in GBK bytes, such as the launch caption.
std::string CutUtf8ToGbkLength(std::string_view utf8, std::size_t maxGbkBytes);

// Fixed text fields of records: zero-filled, GBK, zero-terminated.
// Puts raw GBK bytes: the field is zero-filled, then at most size - 1 bytes are copied,
// cut on a character boundary. An empty field stays empty.
void PutGbkField(std::span<std::uint8_t> field, std::string_view gbk);
// Converts a UTF-8 text to GBK and puts it as above.
void PutUtf8AsGbkField(std::span<std::uint8_t> field, std::string_view utf8);
// The GBK bytes up to the first zero byte (or the whole field when it has none).
std::string GetGbkField(std::span<const std::uint8_t> field);
// The same text converted to UTF-8.
std::string GetGbkFieldAsUtf8(std::span<const std::uint8_t> field);

}  // namespace kelt::platform
