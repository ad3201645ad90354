#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelt::shell {

// The game's local files, formed from the platform folders (platform/folders.h).
std::string GetGameIniPath(std::string_view shortName);  // GetExeDir() + "kelt.ini"
std::string GetHallIniPath();                            // GetHallDir() + "ZuzoRazu.ini"
std::string GetUserDataPath(int userId);                 // GetHallDir() + "users/<id>.dat"
std::string GetPortraitDir();                            // GetHallDir() + "Share/Image/portrait/"
std::string GetPortraitPath(int portraitId);             // GetPortraitDir() + "<id>_0.bmp"
// The allowed-domain file of the game whose hall has this window number:
// GetHallDir() + "Share/advert/domain-<window>.dat" (each running game has its own, as each
// hall serves its pages on a port of its own); "domain.dat" for window 0.
std::string GetDomainFilePath(std::int32_t hallWindow);
std::string GetDefaultSkinIniPath();                        // GetExeDir() + "skins/skin1/skin.ini"
std::string GetNoticeFilePath(int roomNumber, int gameId);  // GetTempDir() + "<room>_<game>.txt"

}  // namespace kelt::shell
