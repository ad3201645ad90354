#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::markup {

// The format of one run. A run without a tag keeps the control's default format (the chat
// font); a tag sets the whole format from its own attributes and the defaults below.
struct ChatRunFormat {
    static constexpr int kDefaultHeight = 180;  // twips: 9 points
    static constexpr std::size_t kMaxFaceChars = 31;
    static constexpr std::size_t kMaxTargetChars = 255;

    bool tagged = false;
    int height = kDefaultHeight;  // twips, may be 0 or negative as the tag says
    std::int32_t color = 0;       // red in the low byte
    std::string face = "宋体";    // UTF-8
    std::string linkTarget;       // UTF-8, empty when the tag gave none
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool link = false;

    bool operator==(const ChatRunFormat&) const = default;
};

// One rendered piece: an optional face picture, inserted before the run's text.
struct ChatRun {
    static constexpr int kNoFace = -1000;
    ChatRunFormat format;
    std::string text;  // UTF-8; line breaks as they came
    int face = kNoFace;

    bool HasFace() const { return face != kNoFace; }
};

struct MarkupOptions {
    int maxTextSize = 2000;  // twips, upper bound of s=
    bool linksEnabled = true;
};

// Segments: everything before the first '<', then one segment from each '<' to just before
// the next one. No escape exists for '<'.
std::vector<std::string_view> SplitSegments(std::string_view text);

// Applies the attributes of `tag` ('<' .. first '>' inclusive) to a default format. A face
// picture number is returned in `face` (ChatRun::kNoFace when the tag has none).
ChatRunFormat ParseTag(std::string_view tag, const MarkupOptions& options, int& face);

// Cuts a marked-up text into runs. Empty segments give no run; a segment whose '<' has no
// '>' is text, '<' included.
std::vector<ChatRun> ParseMarkup(std::string_view text, const MarkupOptions& options);

}  // namespace kelt::markup
