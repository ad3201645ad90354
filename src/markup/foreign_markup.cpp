/*
 * Rebuilds another user's markup instead of filtering it. TameForeignMarkup flattens the text with
 * OneLine, then splits and parses it with the same SplitSegments and ParseTag that ParseMarkup
 * uses, so both agree on what counts as a tag. Tag writes each parsed format out again within the
 * limits, and whatever it has no output for is lost on the way.
 */
#include "markup/foreign_markup.h"

#include <algorithm>
#include <limits>

#include "markup/chat_markup.h"
#include "platform/text_utils.h"

namespace kelt::markup {

namespace {

constexpr std::string_view kFullWidthLessThan = "＜";

// Blanks for everything that could start a line or carry no visible text: C0 controls but
// the tab, DEL, and the Unicode line breaks; invalid bytes stay (the view shows them as
// replacement characters).
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The loop counts on a length of at least 1 for any byte, both to advance and for ch[0] to
        // exist.
        const std::size_t length = platform::Utf8SequenceLength(text.substr(i));
        const std::string_view ch = text.substr(i, length);
        i += length;
        if (ch == "\r" && i < text.size() && text[i] == '\n') {
            continue;  // CR LF is one break, one blank
        }
        const auto c = static_cast<unsigned char>(ch[0]);
        const bool control = length == 1 && ((c < 0x20 && c != '\t') || c == 0x7F);
        if (control || ch == "\u0085" || ch == "\u2028" || ch == "\u2029") {
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

// With the default limits a bold tag of height 500 and colour 0 comes out as "<s=300,c=0,e=b>".
// std::clamp requires minHeight <= maxHeight.
std::string Tag(const ChatRunFormat& format, int face, const ForeignMarkupLimits& limits) {
    const int height = std::clamp(format.height, limits.minHeight, limits.maxHeight);
    std::string tag = "<s=" + std::to_string(height) +
                      ",c=" + std::to_string(ClampColorLuma(format.color, limits.maxLuma));
    std::string effects;
    if (format.bold) {
        effects += 'b';
    }
    if (format.italic) {
        effects += 'i';
    }
    if (format.underline) {
        effects += 'u';
    }
    if (!effects.empty()) {
        tag += ",e=" + effects;
    }
    if (face != ChatRun::kNoFace) {
        tag += ",z=" + std::to_string(face);
    }
    return tag + ">";
}

}  // namespace

std::int32_t ClampColorLuma(std::int32_t color, int maxLuma) {
    const auto v = static_cast<std::uint32_t>(color);
    int r = static_cast<int>(v & 0xFF);
    int g = static_cast<int>((v >> 8) & 0xFF);
    int b = static_cast<int>((v >> 16) & 0xFF);
    // White has luma 255; at a limit of 150 each channel becomes 255 * 150 / 255 = 150. Pure green
    // has 149 and stays as it is.
    const int luma = (299 * r + 587 * g + 114 * b) / 1000;
    if (luma > maxLuma) {
        r = r * maxLuma / luma;
        g = g * maxLuma / luma;
        b = b * maxLuma / luma;
    }
    return static_cast<std::int32_t>(r | (g << 8) | (b << 16));
}

std::string TameForeignMarkup(std::string_view markup, const ForeignMarkupLimits& limits) {
    // The segments below are views into this string, so it has to outlive the loop.
    const std::string text = OneLine(markup);
    // Read as the view would, without its cap (the clamp here is tighter) and without links.
    const MarkupOptions read{std::numeric_limits<int>::max(), false};
    std::string out;
    out.reserve(text.size() + 16);
    for (std::string_view segment : SplitSegments(text)) {
        if (segment.empty()) {
            continue;
        }
        const std::size_t close = segment[0] == '<' ? segment.find('>') : std::string_view::npos;
        if (segment[0] == '<' && close == std::string_view::npos) {
            out += kFullWidthLessThan;
            out += segment.substr(1);
            continue;
        }
        if (close == std::string_view::npos) {
            out += segment;
            continue;
        }
        int face = ChatRun::kNoFace;
        const ChatRunFormat format = ParseTag(segment.substr(0, close + 1), read, face);
        out += Tag(format, face, limits);
        // A segment holds no '<' past its first character, so each '<' in the result was written
        // by Tag.
        out += segment.substr(close + 1);
    }
    return out;
}

}  // namespace kelt::markup
