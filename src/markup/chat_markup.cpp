/*
 * Turns chat text with inline tags into a list of runs to render. ParseMarkup cuts the text at
 * every '<' with SplitSegments, hands what runs up to the first '>' of a segment to ParseTag and
 * keeps the rest as the run's text. No format carries over between segments: a tag replaces the
 * whole format instead of changing the previous one. Segments and attribute values are views into
 * the caller's text, while the finished runs hold their own strings.
 */
#include "markup/chat_markup.h"

#include "platform/text_utils.h"

namespace kelt::markup {

namespace {

// Where the value of `key` starts in the tag, or npos when the attribute is absent: only the
// first occurrence counts, and only behind '<', ',' or a blank.
std::size_t FindValue(std::string_view tag, std::string_view key) {
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos || at == 0) {
        return std::string_view::npos;
    }
    const char before = tag[at - 1];
    if (before != '<' && before != ',' && before != ' ') {
        return std::string_view::npos;
    }
    // In "<s=200,c=255>" the key "c=" is found at 7 behind the ',', so its value starts at 9.
    return at + key.size();
}

// A text value runs to the next ',' or to the closing '>'.
std::string_view TextValue(std::string_view tag, std::size_t start) {
    std::size_t end = tag.find(',', start);
    if (end == std::string_view::npos) {
        end = tag.size() - 1;  // the closing '>'
    }
    // An attribute with nothing behind its '=', as in "<f=>", has start == end == 3 and gives an
    // empty view.
    return end > start ? tag.substr(start, end - start) : std::string_view{};
}

}  // namespace

std::vector<std::string_view> SplitSegments(std::string_view text) {
    std::vector<std::string_view> segments;
    // Without a '<' start is npos: substr then yields the whole text and the loop does not run.
    std::size_t start = text.find('<');
    segments.push_back(text.substr(0, start));  // what precedes the first '<', maybe empty
    while (start < text.size()) {
        const std::size_t next = text.find('<', start + 1);
        const std::size_t end = next == std::string_view::npos ? text.size() : next;
        segments.push_back(text.substr(start, end - start));
        start = end;
    }
    return segments;
}

ChatRunFormat ParseTag(std::string_view tag, const MarkupOptions& options, int& face) {
    ChatRunFormat format;
    format.tagged = true;
    face = ChatRun::kNoFace;
    if (std::size_t v = FindValue(tag, "s="); v != std::string_view::npos) {
        format.height = platform::ParseDecimalInt(tag.substr(v));
        // Only the upper end is bounded here; zero and negative heights pass through.
        if (format.height > options.maxTextSize) {
            format.height = options.maxTextSize;
        }
    }
    if (std::size_t v = FindValue(tag, "c="); v != std::string_view::npos) {
        format.color = platform::ParseDecimalInt(tag.substr(v));
    }
    if (std::size_t v = FindValue(tag, "f="); v != std::string_view::npos) {
        format.face = platform::CutUtf8Chars(TextValue(tag, v), ChatRunFormat::kMaxFaceChars);
    }
    if (std::size_t v = FindValue(tag, "l="); v != std::string_view::npos) {
        // The target is stored even when links are disabled or e= has no 'l'; format.link is set
        // separately below.
        format.linkTarget =
            platform::CutUtf8Chars(TextValue(tag, v), ChatRunFormat::kMaxTargetChars);
    }
    if (std::size_t v = FindValue(tag, "e="); v != std::string_view::npos) {
        for (char letter : TextValue(tag, v)) {
            switch (letter) {
                case 'b':
                    format.bold = true;
                    break;
                case 'i':
                    format.italic = true;
                    break;
                case 'u':
                    format.underline = true;
                    break;
                case 'l':
                    format.link = options.linksEnabled;
                    break;
                default:
                    break;
            }
        }
    }
    // The cut also keeps a tag from producing kNoFace itself: "z=-1000" is read as "-10".
    if (std::size_t v = FindValue(tag, "z="); v != std::string_view::npos) {
        // At most three characters are read, so a picture number stays within -99..999.
        face = platform::ParseDecimalInt(tag.substr(v, 3));
    }
    return format;
}

std::vector<ChatRun> ParseMarkup(std::string_view text, const MarkupOptions& options) {
    std::vector<ChatRun> runs;
    for (std::string_view segment : SplitSegments(text)) {
        if (segment.empty()) {
            continue;
        }
        ChatRun run;
        const std::size_t close = segment[0] == '<' ? segment.find('>') : std::string_view::npos;
        if (close != std::string_view::npos) {
            run.format = ParseTag(segment.substr(0, close + 1), options, run.face);
            run.text = std::string(segment.substr(close + 1));
        } else {
            run.text = std::string(segment);
        }
        // "<s=200>" with no text behind it leaves nothing to draw and is dropped, while "<z=5>"
        // stays for its picture.
        if (run.text.empty() && !run.HasFace()) {
            continue;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace kelt::markup
