/*
 * Parses decimal integers, shortens UTF-8 text and converts between bytes and hex, without shared
 * state or locale. The two cutting functions use different units: CutUtf8 counts bytes and looks
 * back from the cut, while CutUtf8Chars walks forward one sequence at a time with
 * Utf8SequenceLength.
 */
#include "platform/text_utils.h"

#include <limits>

namespace kelt::platform {

std::int32_t ParseDecimalInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The limit is 2147483648, one above the largest result, because it is the magnitude of the
    // smallest. "-2147483648" therefore comes through exact, while the same digits without the
    // minus end as 2147483647.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten within 64 bits, however
        // long the number is.
        if (value > kLimit) {
            value = kLimit;  // keep consuming digits, the result is clamped
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // The text is longer than maxBytes here, so text[cut] exists. Example: "a€" is 61 E2 82 AC;
    // with maxBytes 3 the search goes from AC back to E2, whose three bytes would end at 4, so the
    // cut moves to 1 and "a" remains.
    std::size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be split.
    std::size_t start = cut;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           cut - start < 3) {
        --start;
    }
    if (start != cut) {
        const auto lead = static_cast<unsigned char>(text[start]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Stray continuation bytes without a lead byte that reaches past the cut are not a split
        // sequence, so the cut stays at maxBytes.
        if (lead >= 0xC0 && start + length > cut) {
            cut = start;
        }
    }
    return std::string(text.substr(0, cut));
}

// Gives 1 for a malformed or truncated sequence, so a caller can step over the bad byte and resume
// at the next; 0 comes back only for empty text.
std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte (overlongs and surrogates out)
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Lands here for continuation bytes, for C0 and C1, which could only start overlong forms,
        // and for F5 and above, which lie beyond U+10FFFF.
        return 1;
    }
    // The size is tested first, so at(1) and the loop below stay inside the text.
    if (text.size() < length || at(1) < low || at(1) > high) {
        return 1;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

std::string CutUtf8Chars(std::string_view text, std::size_t maxChars) {
    std::size_t end = 0;
    for (std::size_t chars = 0; chars < maxChars && end < text.size(); ++chars) {
        // The step is at least 1 because the remaining text is not empty; a malformed byte counts
        // as one character.
        end += Utf8SequenceLength(text.substr(end));
    }
    return std::string(text.substr(0, end));
}

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool FromHex(std::string_view hex, std::span<std::uint8_t> out) {
    // Odd lengths fail here too, since twice the output size is even.
    if (hex.size() != out.size() * 2) {
        return false;
    }
    // All digits are checked before the first byte is stored, so a false result leaves `out`
    // unchanged.
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (HexDigit(hex[i]) < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The high digit comes first: "2f" gives 2 * 16 + 15 = 47.
        out[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    }
    return true;
}

}  // namespace kelt::platform
