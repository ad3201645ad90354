/*
 * Builds the paths of the game's and the hall's local files from the platform folders. The
 * functions only join strings: none of them checks that a file exists or creates a folder. Names
 * are appended directly, so each platform folder has to end with a slash.
 */
#include "shell/local_paths.h"

#include "platform/folders.h"

namespace kelt::shell {

// The user's own settings: in the user's folder, also when the programs run from a build
// folder that several users share.
std::string GetGameIniPath(std::string_view shortName) {
    return platform::GetSystemDir() + std::string(shortName) + ".ini";
}

std::string GetHallIniPath() {
    return platform::GetHallDir() + "ZuzoRazu.ini";
}

std::string GetUserDataPath(int userId) {
    return platform::GetHallDir() + "users/" + std::to_string(userId) + ".dat";
}

std::string GetPortraitDir() {
    return platform::GetHallDir() + "Share/Image/portrait/";
}

std::string GetPortraitPath(int portraitId) {
    // Portrait 12 gives "12_0.bmp" in the portrait folder.
    return GetPortraitDir() + std::to_string(portraitId) + "_0.bmp";
}

std::string GetDomainFilePath(std::int32_t hallWindow) {
    const std::string dir = platform::GetHallDir() + "Share/advert/";
    // Window 7 gives "domain-7.dat"; 0 and negative numbers share "domain.dat".
    return hallWindow > 0 ? dir + "domain-" + std::to_string(hallWindow) + ".dat"
                          : dir + "domain.dat";
}

std::string GetDefaultSkinIniPath() {
    return platform::GetExeDir() + "skins/skin1/skin.ini";
}

std::string GetNoticeFilePath(int roomNumber, int gameId) {
    // Room 3 and game 15 give "3_15.txt", so different games in one room keep separate files.
    return platform::GetTempDir() + std::to_string(roomNumber) + "_" + std::to_string(gameId) +
           ".txt";
}

}  // namespace kelt::shell
