#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelt::shell {

// The hall key: the 128-bit AES key the hall enciphers its deliveries with. It is a
// setting of the platform, key "HallKey" of section "SYSTEM" of the platform ini, written
// as 32 hexadecimal digits. It is never built into the code and never logged.
using HallKey = std::array<std::uint8_t, 16>;

// False when the key is missing or not 32 hex digits.
bool ReadHallKey(const std::string& platformIniPath, HallKey& key);
bool ReadHallKey(HallKey& key);  // GetPlatformIniPath()
// Stores a key (for the hall's set-up of a local platform).
bool WriteHallKey(const std::string& platformIniPath, const HallKey& key);
// Reads the key, or makes a random one and stores it when there is none yet.
bool ReadOrCreateHallKey(const std::string& platformIniPath, HallKey& key);

}  // namespace kelt::shell
