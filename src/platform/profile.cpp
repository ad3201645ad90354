/*
 * Reads and changes single values in ini files, loading the whole file for each call and leaving
 * the line syntax to CIniDocument. Reads go through Lookup. Changes are made on a document in
 * memory, whose full text ReplaceFile writes to a temporary file and renames over the target.
 * Nothing is kept between calls, so a read sees whatever the last completed rename left.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/ini_document.h"
#include "platform/text_utils.h"

namespace kelt::platform {
namespace {

// An empty file gives an empty text, which is distinct from the nullopt of one that cannot be
// opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return buffer.str();
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The file a write lands in: the target of a symbolic link, so that the link survives.
std::string WriteTarget(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. When the link's target does not
    // exist, realpath fails and the path is used as it stands, so the rename then replaces the
    // link.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

// Writes a new file and renames it over the old one, keeping the old one's mode (0644 for a
// file that is new) unless a mode is given.
bool ReplaceFile(const std::string& path, const std::string& text,
                 std::optional<mode_t> forcedMode = std::nullopt) {
    const std::string target = WriteTarget(path);
    // The temporary file sits beside the target because rename cannot move a file across file
    // systems.
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    const mode_t mode = forcedMode                       ? *forcedMode
                        : stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                         : 0644;
    // mkstemp creates the file readable by its owner only, and the final mode is set before any
    // text is written. fchmod is not subject to the umask, so the mode comes out exactly as
    // chosen.
    bool ok = fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // close stands first so that it runs even after a failed write; its own failure counts too,
    // since some file systems report write errors only then.
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) {
        return true;
    }
    // On failure the old file is still in place and only the temporary one is removed.
    unlink(temp.c_str());
    return false;
}

std::optional<std::string> Lookup(std::string_view section, std::string_view key,
                                  const std::string& path) {
    auto text = ReadWholeFile(path);
    if (!text) {
        return std::nullopt;
    }
    return CIniDocument(std::move(*text)).Get(section, key);
}

}  // namespace

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path) {
    const auto value = Lookup(section, key, path);
    // A key that is present with an empty value gives the default here, whereas
    // GetPrivateProfileString returns the empty text.
    if (!value || value->empty()) {
        return defaultValue;
    }
    return ParseDecimalInt(*value);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path,
                                    std::size_t maxBytes) {
    const auto value = Lookup(section, key, path);
    // The default is cut to maxBytes as well.
    return CutUtf8(value ? std::string_view(*value) : defaultValue, maxBytes);
}

namespace {

bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& path, std::optional<mode_t> mode) {
    // A line break in a value would start a line of its own: "1\nother=2" would add a second key.
    // A ']' in a section name or an '=' in a key would blur where the name ends.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || key.empty() ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) {
        return false;
    }
    // A file that does not exist yet starts as an empty document.
    CIniDocument doc(ReadWholeFile(path).value_or(std::string()));
    doc.Set(section, key, value);
    return ReplaceFile(path, doc.Text(), mode);
}

}  // namespace

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    return WriteProfileValue(section, key, value, path, std::nullopt);
}

bool WritePrivateProfileSecret(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    return WriteProfileValue(section, key, value, path, 0600);
}

bool WritePrivateProfileInt(std::string_view section, std::string_view key, int value,
                            const std::string& path) {
    return WritePrivateProfileString(section, key, std::to_string(value), path);
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& path) {
    auto text = ReadWholeFile(path);
    if (!text) {
        return true;
    }
    CIniDocument doc(std::move(*text));
    // When nothing matched, the file is not rewritten, so its timestamps and inode stay as they
    // are.
    if (!doc.Remove(section, key)) {
        return true;
    }
    return ReplaceFile(path, doc.Text());
}

}  // namespace kelt::platform
