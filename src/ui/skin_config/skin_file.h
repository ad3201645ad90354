#pragma once

#include <string>

#include "ui/skin_config/skin_color.h"

namespace kelt::ui {

// The keys of a skin's "skin.ini" that the client reads; everything else in the file belongs
// to the skin engine. A missing file or key gives the key's default.
class CSkinFile {
public:
    explicit CSkinFile(std::string iniPath);

    const std::string& Path() const { return m_path; }
    // The skin's folder with its trailing separator; empty for an empty path.
    std::string Dir() const;

    // A text value, at most `limit` characters, trimmed of blanks at both ends.
    std::string ReadText(const char* section, const char* key, std::size_t limit = 257) const;
    int ReadInt(const char* section, const char* key, int fallback) const;
    SkinColor ReadColor(const char* section, const char* key, SkinColor fallback) const;

    // "SKIN"/"Name": the skin's name in the skin menu.
    std::string Name() const;
    // Skin folder + the file named under "BitmapResource" / "JPGResource".
    std::string BitmapResource(const char* key) const;
    std::string JpgResource(const char* key) const;

private:
    std::string m_path;
};

}  // namespace kelt::ui
