#pragma once

#include <string>
#include <string_view>

namespace kelt::platform {

// Profile functions over real ini files ("[section]" lines, "key=value" lines), read and
// written one value at a time like the platform's own profile calls:
// - section and key names compare without regard to ASCII case;
// - blanks around names and values are dropped, and one pair of matching quotes around a
//   value is removed;
// - the first matching section and key win; lines before the first section, comments and
//   lines without '=' are never matched;
// - a missing or unreadable file, section or key gives the default.
// Texts are returned as the file holds them (kelt's own files hold UTF-8).

// Reads a decimal integer (leading blanks and sign allowed, stops at the first non-digit;
// a value that is no number gives 0, an empty value the default; clamped to 32 bits).
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path);

// Reads a text, cut to at most maxBytes bytes (never inside a UTF-8 sequence); maxBytes
// mirrors the caller's buffer (a buffer of n bytes keeps n - 1).
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path,
                                    std::size_t maxBytes = 259);

// Sets key=value in section, creating the file and the section when needed. Every other
// line of the file is kept byte for byte (including its line ends); the file is replaced
// atomically so that a concurrent reader never sees half a file. False when the file
// cannot be written, or when a name or the value holds a line break.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

// Writes the value formatted "%d".
bool WritePrivateProfileInt(std::string_view section, std::string_view key, int value,
                            const std::string& path);

// The same for a value that is a secret: the file is written with mode 0600 from its first
// byte (a new temporary file, renamed over the old one), whatever mode it had before.
bool WritePrivateProfileSecret(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

// Removes the key's line (nothing when it is not there). False when the file cannot be
// written.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& path);

}  // namespace kelt::platform
