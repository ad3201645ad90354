/*
 * Reads skin values on demand: the object holds only the path, and each read goes to the
 * platform's profile functions. Text, number and name reads answer an empty path with their
 * default before reaching those functions. Colours and resource names build on ReadText and so
 * share its trimming.
 */
#include "ui/skin_config/skin_file.h"

#include "platform/folders.h"
#include "platform/profile.h"

namespace kelt::ui {

namespace {

std::string TrimBlanks(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

CSkinFile::CSkinFile(std::string iniPath) : m_path(std::move(iniPath)) {}

std::string CSkinFile::Dir() const {
    return platform::DirectoryOf(m_path);
}

std::string CSkinFile::ReadText(const char* section, const char* key, std::size_t limit) const {
    if (m_path.empty()) {
        return {};
    }
    // The extra one makes room for the terminating zero: the default limit of 257 passes a size of
    // 258.
    return TrimBlanks(platform::GetPrivateProfileString(section, key, "", m_path, limit + 1));
}

int CSkinFile::ReadInt(const char* section, const char* key, int fallback) const {
    if (m_path.empty()) {
        return fallback;
    }
    return platform::GetPrivateProfileInt(section, key, fallback, m_path);
}

SkinColor CSkinFile::ReadColor(const char* section, const char* key, SkinColor fallback) const {
    // A missing key arrives as empty text, which the parser turns into the fallback.
    return ParseSkinColor(ReadText(section, key), fallback);
}

std::string CSkinFile::Name() const {
    if (m_path.empty()) {
        return "方案";
    }
    return platform::GetPrivateProfileString("SKIN", "Name", "方案", m_path, 256);
}

std::string CSkinFile::BitmapResource(const char* key) const {
    // With a missing key the result is the folder alone, not an empty text.
    return Dir() + ReadText("BitmapResource", key);
}

std::string CSkinFile::JpgResource(const char* key) const {
    return Dir() + ReadText("JPGResource", key);
}

}  // namespace kelt::ui
