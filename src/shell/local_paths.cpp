#include "shell/local_paths.h"

#include "platform/folders.h"

namespace kelt::shell {

std::string GetGameIniPath(std::string_view shortName) {
    return platform::GetExeDir() + std::string(shortName) + ".ini";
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
    return GetPortraitDir() + std::to_string(portraitId) + "_0.bmp";
}

std::string GetDomainFilePath() {
    return platform::GetHallDir() + "Share/advert/domain.dat";
}

std::string GetDefaultSkinIniPath() {
    return platform::GetExeDir() + "skins/skin1/skin.ini";
}

std::string GetNoticeFilePath(int roomNumber, int gameId) {
    return platform::GetTempDir() + std::to_string(roomNumber) + "_" + std::to_string(gameId) +
           ".txt";
}

}  // namespace kelt::shell
