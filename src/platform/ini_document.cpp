/*
 * Reads and edits ini text as a list of lines, each stored with its own line end, so that Text
 * gives unchanged lines back exactly. Get, Set and Remove all locate their line through Find,
 * which parses the lines anew on each call; no index has to be kept in step with edits. Section
 * and key names compare without regard to ASCII case, and the first match wins.
 */
#include "platform/ini_document.h"

namespace kelt::platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    // The carriage return matters for a last line that ends in "\r" without "\n", which the
    // constructor leaves in the content.
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The name of a "[name]" line (a missing ']' takes the rest of the line).
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    const auto close = line.find(']');
    // An empty name, as in "[]", still counts as a section line and so ends the section before it;
    // nullopt means no section line at all.
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Splits at the first "=", so "a = b = c" gives key "a" and value "b = c". Both views point into
// the given line and must not outlive it.
std::optional<KeyValue> SplitKeyValue(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
        return std::nullopt;
    }
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1))};
}

// Takes off one matching pair of quotes, which keeps blanks inside them. The size test leaves a
// lone quote character as it is.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

}  // namespace

CIniDocument::CIniDocument(std::string text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.content = text.substr(pos);
            pos = text.size();
        } else {
            std::size_t end = nl;
            // The test against pos keeps an empty first line from reading before the start of the
            // text.
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.end = "\r\n";
            } else {
                line.end = "\n";
            }
            line.content = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<CIniDocument::Location> CIniDocument::Find(std::string_view section,
                                                         std::string_view key) const {
    std::optional<Location> found;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i].content);
        if (name) {
            if (inSection) {
                return found;  // the first matching section has ended
            }
            if (EqualNoCase(*name, Trim(section))) {
                inSection = true;
                found = Location{i, i + 1, std::nullopt};
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The end moves on with every line of the section, comments and blanks included, because
        // Set needs it to place a new key. A result without keyLine means that the section exists
        // but the key does not.
        found->sectionEnd = i + 1;
        if (!found->keyLine) {
            const auto kv = SplitKeyValue(lines_[i].content);
            if (kv && EqualNoCase(kv->key, Trim(key))) {
                found->keyLine = i;
            }
        }
    }
    return found;
}

std::optional<std::string> CIniDocument::Get(std::string_view section, std::string_view key) const {
    const auto loc = Find(section, key);
    if (!loc || !loc->keyLine) {
        return std::nullopt;
    }
    // No check is needed here, since Find sets keyLine only for a line that SplitKeyValue
    // accepted.
    return Unquote(SplitKeyValue(lines_[*loc->keyLine].content)->value);
}

std::string CIniDocument::LineEnd() const {
    for (const auto& line : lines_) {
        if (!line.end.empty()) {
            return line.end;
        }
    }
    return "\n";
}

void CIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry = std::string(Trim(key)) + "=" + std::string(value);
    const auto loc = Find(section, key);
    const std::string end = LineEnd();
    if (loc && loc->keyLine) {
        // Keep the line's own spelling and indentation of the key; only the value changes.
        std::string& content = lines_[*loc->keyLine].content;
        // Blanks around the "=" are not kept: setting 2 in "  Key = 1" gives "  Key=2".
        const auto eq = content.find('=');
        const std::string_view name = std::string_view(content).substr(0, eq);
        const auto nameEnd = name.find_last_not_of(" \t");
        content = content.substr(0, nameEnd == std::string_view::npos ? 0 : nameEnd + 1) + "=" +
                  std::string(value);
        return;
    }
    if (!lines_.empty() && lines_.back().end.empty()) {
        lines_.back().end = end;  // the last line had no line end
    }
    if (loc) {
        // Insert after the section's last non-blank line, keeping blank separators below.
        std::size_t at = loc->sectionEnd;
        // With "[A]", "x=1", "" and then "[B]", sectionEnd is 3 and at steps back to 2, so the new
        // key lands right below "x=1". The lower bound puts the first key of an empty section
        // directly under its header.
        while (at > loc->sectionLine + 1 && Trim(lines_[at - 1].content).empty()) {
            --at;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                      Line{std::move(entry), end});
        return;
    }
    lines_.push_back(Line{"[" + std::string(Trim(section)) + "]", end});
    lines_.push_back(Line{std::move(entry), end});
}

// Only the first match goes, so a repeated key further down the section becomes the one Get
// returns.
bool CIniDocument::Remove(std::string_view section, std::string_view key) {
    const auto loc = Find(section, key);
    if (!loc || !loc->keyLine) {
        return false;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*loc->keyLine));
    return true;
}

std::string CIniDocument::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line.content;
        text += line.end;
    }
    return text;
}

}  // namespace kelt::platform
