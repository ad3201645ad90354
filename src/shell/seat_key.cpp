/*
 * Keeps one small ini file per user and makes, reads and removes the 16-byte key stored there.
 * SeatKeyPath names the file for the functions that touch it, so writer and reader must pass the
 * same systemDir to meet. The key and the room pin share that file under two names.
 * ReadConnectionKey is for the connecting side and looks below the default directory.
 */
#include "shell/seat_key.h"

#include <unistd.h>

#include "platform/folders.h"
#include "platform/machine_id.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::shell {

std::string SeatKeyPath(std::int32_t userId, const std::string& systemDir) {
    // The parts are joined as they are, so a given systemDir has to end with '/': "/tmp/a/" and
    // user 7 give "/tmp/a/seats/7.ini".
    const std::string dir = systemDir.empty() ? platform::GetSystemDir() : systemDir;
    return dir + "seats/" + std::to_string(userId) + ".ini";
}

bool ReadSeatKey(std::int32_t userId, SeatKey& key, const std::string& systemDir) {
    const std::string hex =
        platform::GetPrivateProfileString("SEAT", "Secret", "", SeatKeyPath(userId, systemDir), 64);
    return platform::FromHex(hex, key) && key != SeatKey{};
}

bool WriteSeatKey(std::int32_t userId, const SeatKey& key, const std::string& systemDir) {
    const std::string path = SeatKeyPath(userId, systemDir);
    // The directory has to exist before the file is written; when it cannot be made, && skips the
    // write.
    return platform::MakeDirectories(platform::DirectoryOf(path), 0700) &&
           platform::WritePrivateProfileSecret("SEAT", "Secret",
                                               platform::ToHex(key.data(), key.size()), path);
}

bool WriteRoomPin(std::int32_t userId, const std::string& pinHex, const std::string& systemDir) {
    const std::string path = SeatKeyPath(userId, systemDir);
    // Makes no directory itself, so it relies on WriteSeatKey having run.
    return platform::WritePrivateProfileSecret("SEAT", "RoomCertificate", pinHex, path);
}

std::string ReadRoomPin(std::int32_t userId, const std::string& systemDir) {
    return platform::GetPrivateProfileString("SEAT", "RoomCertificate", "",
                                             SeatKeyPath(userId, systemDir), 80);
}

// The room pin goes with the key. The result of unlink is dropped, so a file already gone is no
// error.
void RemoveSeatKey(std::int32_t userId, const std::string& systemDir) {
    ::unlink(SeatKeyPath(userId, systemDir).c_str());
}

bool MakeSeatKey(SeatKey& key) {
    return platform::GetRandomBytes(key.data(), key.size()) && key != SeatKey{};
}

bool ReadConnectionKey(std::int32_t userId, SeatKey& key) {
    if (ReadSeatKey(userId, key)) {
        return true;
    }
    const std::string hex = platform::GetPrivateProfileString("SYSTEM", "ServerKey", "",
                                                              platform::GetPlatformIniPath(), 64);
    return platform::FromHex(hex, key);
}

}  // namespace kelt::shell
