#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::platform {

// An ini file held as its lines, so that a change touches one line and keeps the rest
// byte for byte. Used by the profile functions.
class CIniDocument {
public:
    // Splits text into lines, each keeping its own line end.
    explicit CIniDocument(std::string text);

    // The value of the first key in the first matching section, trimmed and unquoted.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the first key's value, or adds the key at the end of the first matching
    // section, or adds the section at the end of the text.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first key's line; false when there is none.
    bool Remove(std::string_view section, std::string_view key);

    std::string Text() const;

private:
    struct Line {
        std::string content;  // without the line end
        std::string end;      // "\n", "\r\n" or "" for the last line
    };
    struct Location {
        std::size_t sectionLine = 0;  // the "[...]" line
        std::size_t sectionEnd = 0;   // one past the section's last line
        std::optional<std::size_t> keyLine;
    };

    std::optional<Location> Find(std::string_view section, std::string_view key) const;
    std::string LineEnd() const;

    std::vector<Line> lines_;
};

}  // namespace kelt::platform
