#include "shell/hall_key.h"

#include "platform/folders.h"
#include "platform/machine_id.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::shell {
bool ReadHallKey(const std::string& platformIniPath, HallKey& key) {
    const std::string hex =
        platform::GetPrivateProfileString("SYSTEM", "HallKey", "", platformIniPath, 64);
    return platform::FromHex(hex, key);
}

bool ReadHallKey(HallKey& key) {
    return ReadHallKey(platform::GetPlatformIniPath(), key);
}

bool WriteHallKey(const std::string& platformIniPath, const HallKey& key) {
    // The file holds a secret: for this user's eyes only, from its first byte.
    return platform::WritePrivateProfileSecret(
        "SYSTEM", "HallKey", platform::ToHex(key.data(), key.size()), platformIniPath);
}

bool ReadOrCreateHallKey(const std::string& platformIniPath, HallKey& key) {
    if (ReadHallKey(platformIniPath, key)) {
        return true;
    }
    HallKey fresh{};
    if (!platform::GetRandomBytes(fresh.data(), fresh.size()) ||
        !WriteHallKey(platformIniPath, fresh)) {
        return false;
    }
    // Read back what the file holds now: when two processes make a key at once, the one
    // written last is the one both use from here on.
    return ReadHallKey(platformIniPath, key);
}

}  // namespace kelt::shell
