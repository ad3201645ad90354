#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelt::markup {

// Other users' names and chat texts are markup too: their colours, emphasis and face
// pictures are kept, but nothing of theirs may pass for a line of the system or hide text.
struct ForeignMarkupLimits {
    int minHeight = 180;  // twips: the chat's own 9 points
    int maxHeight = 300;  // twips: the emphasis size
    int maxLuma = 150;    // brightest colour kept on the white chat background (0..255)
};

// Rewrites markup from another user so that it renders on one line, readably:
// - line breaks (CR, LF, NEL, U+2028, U+2029) and other control characters become blanks;
// - every tag is written anew from what it means: the height clamped to the limits, the
//   colour darkened to the brightness limit, bold, italic and underline kept, a face picture
//   kept; font faces and link targets are dropped;
// - a '<' that opens no tag becomes a full-width '＜', so that it cannot join text that
//   follows in the line into a tag.
std::string TameForeignMarkup(std::string_view markup, const ForeignMarkupLimits& limits = {});

// A colour number (red in the low byte) darkened, hue kept, until its brightness is at most
// maxLuma; the high byte is cleared.
std::int32_t ClampColorLuma(std::int32_t color, int maxLuma);

}  // namespace kelt::markup
