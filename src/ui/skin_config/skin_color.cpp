#include "ui/skin_config/skin_color.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelt::ui {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The usual decimal conversion: leading white space and a sign, stop at the first non-digit.
int LeadingNumber(std::string_view text) {
    const std::string copy(text);
    return static_cast<int>(std::strtol(copy.c_str(), nullptr, 10));
}

// Cuts the text after its first blank and trims it; a text without blank stays as it is.
std::string_view NextField(std::string_view text) {
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return text;
    }
    return TrimBlanks(text.substr(blank + 1));
}

}  // namespace

SkinColor ParseSkinColor(std::string_view text, SkinColor fallback) {
    text = TrimBlanks(text);
    if (text.empty()) {
        return fallback;
    }
    const int red = LeadingNumber(text);
    text = NextField(text);
    const int green = LeadingNumber(text);
    text = NextField(text);
    const int blue = LeadingNumber(text);
    // A component outside 0..255 would spill into its neighbour (or past the colour): it is
    // held at the nearest end.
    return MakeSkinColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255),
                         std::clamp(blue, 0, 255));
}

}  // namespace kelt::ui
