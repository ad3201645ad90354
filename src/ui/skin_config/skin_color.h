#pragma once

#include <cstdint>
#include <string_view>

namespace kelt::ui {

// A colour number as the ini files write it: red in the low byte, then green, then blue.
using SkinColor = std::uint32_t;

constexpr SkinColor MakeSkinColor(int red, int green, int blue) {
    return static_cast<SkinColor>(red & 0xFF) | (static_cast<SkinColor>(green & 0xFF) << 8) |
           (static_cast<SkinColor>(blue & 0xFF) << 16);
}
constexpr int SkinRed(SkinColor c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int SkinGreen(SkinColor c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int SkinBlue(SkinColor c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// A skin file colour: "r g b" in decimal separated by blanks; one number is a grey level, two
// numbers repeat the second for blue; an empty (all blank) text gives `fallback`.
SkinColor ParseSkinColor(std::string_view text, SkinColor fallback);

}  // namespace kelt::ui
