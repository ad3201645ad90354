/*
 * Converts text between UTF-8 and GBK and moves it in and out of fixed-size byte fields. Both
 * directions run through Convert, which differs per direction only in the replacement text and in
 * how far it skips after a bad sequence. The field functions build on GbkCutLength, so a text that
 * is too long loses whole characters and not half of one.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace kelt::platform {
namespace {

// One iconv conversion; on a byte sequence it cannot convert, writes `replacement` and
// skips what skipInvalid says. Returns false when something was replaced.
template <class Skip>
bool Convert(const char* to, const char* from, std::string_view input, std::string& output,
             std::string_view replacement, Skip skipInvalid) {
    output.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter the input is passed on unconverted, and false is the only sign of
        // it.
        output.assign(input);
        return false;
    }
    bool clean = true;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    // The size is a guess that need not suffice. On E2BIG iconv has already advanced in and
    // inLeft, so the next round refills the chunk and goes on from there.
    std::string chunk(std::max<std::size_t>(64, input.size() * 2 + 8), '\0');
    while (inLeft > 0) {
        char* out = chunk.data();
        std::size_t outLeft = chunk.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(chunk.data(), chunk.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
        clean = false;
        output.append(replacement);
        const std::size_t skip = std::min(inLeft, skipInvalid(std::string_view(in, inLeft)));
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return clean;
}

// The length of the UTF-8 character at the start (1 for a byte that starts none).
std::size_t Utf8CharLength(std::string_view s) {
    // Skipping the whole character yields one "?" for each character GBK lacks: lead byte F0 with
    // three continuation bytes skips 4. A sequence cut short skips only the bytes present.
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t i = 1;
    while (i < length && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        ++i;
    }
    return i;
}

bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

}  // namespace

bool Utf8ToGbk(std::string_view utf8, std::string& gbk) {
    return Convert("GBK", "UTF-8", utf8, gbk, "?", Utf8CharLength);
}

bool GbkToUtf8(std::string_view gbk, std::string& utf8) {
    return Convert("UTF-8", "GBK", gbk, utf8, "\xEF\xBF\xBD",
                   [](std::string_view) -> std::size_t { return 1; });
}

std::string Utf8ToGbk(std::string_view utf8) {
    std::string gbk;
    Utf8ToGbk(utf8, gbk);
    return gbk;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string utf8;
    GbkToUtf8(gbk, utf8);
    return utf8;
}

// Walks from the start because a second byte can itself lie in the lead range. For B0 A1 B0 A1 and
// a limit of 3, the second pair would end at 4, so the result is 2.
std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < gbk.size()) {
        const std::size_t width =
            (IsGbkLead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) ? 2 : 1;
        if (i + width > maxBytes) {
            break;
        }
        i += width;
    }
    return i;
}

std::string CutGbk(std::string_view gbk, std::size_t maxBytes) {
    return std::string(gbk.substr(0, GbkCutLength(gbk, maxBytes)));
}

std::string CutUtf8ToGbkLength(std::string_view utf8, std::size_t maxGbkBytes) {
    return GbkToUtf8(CutGbk(Utf8ToGbk(utf8), maxGbkBytes));
}

void PutGbkField(std::span<std::uint8_t> field, std::string_view gbk) {
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    // Must come before size() - 1 below, which would wrap around for an empty field.
    if (field.empty()) {
        return;
    }
    // Bytes after an embedded zero are dropped, since GetGbkField would stop there anyway.
    const auto end = std::find(gbk.begin(), gbk.end(), '\0');
    gbk = gbk.substr(0, static_cast<std::size_t>(end - gbk.begin()));
    const std::size_t n = GbkCutLength(gbk, field.size() - 1);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(gbk.data()), n, field.begin());
}

void PutUtf8AsGbkField(std::span<std::uint8_t> field, std::string_view utf8) {
    PutGbkField(field, Utf8ToGbk(utf8));
}

std::string GetGbkField(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

std::string GetGbkFieldAsUtf8(std::span<const std::uint8_t> field) {
    return GbkToUtf8(GetGbkField(field));
}

}  // namespace kelt::platform
