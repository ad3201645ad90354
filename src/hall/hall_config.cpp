#include "hall/hall_config.h"

#include "platform/profile.h"

namespace kelt::hall {

namespace {
constexpr const char* kSection = "HALL";
}

bool LoadHallConfig(const std::string& path, HallConfig* c, std::string* error) {
    using platform::GetPrivateProfileInt;
    using platform::GetPrivateProfileString;
    c->serverHost = GetPrivateProfileString(kSection, "ServerHost", c->serverHost, path, 31);
    c->serverPort = GetPrivateProfileInt(kSection, "ServerPort", c->serverPort, path);
    c->gameId = GetPrivateProfileInt(kSection, "GameId", c->gameId, path);
    c->roomId = GetPrivateProfileInt(kSection, "RoomId", c->roomId, path);
    c->tableNo = GetPrivateProfileInt(kSection, "TableNo", c->tableNo, path);
    c->database = GetPrivateProfileString(kSection, "Database", c->database, path, 4095);
    c->webRoot = GetPrivateProfileString(kSection, "WebRoot", c->webRoot, path, 4095);
    c->httpPort = GetPrivateProfileInt(kSection, "HttpPort", c->httpPort, path);
    c->randomSeats = GetPrivateProfileInt(kSection, "RandomSeats", c->randomSeats, path);
    c->botUserBase = GetPrivateProfileInt(kSection, "BotUserBase", c->botUserBase, path);
    c->programDir = GetPrivateProfileString(kSection, "ProgramDir", c->programDir, path, 4095);
    c->userId = GetPrivateProfileInt(kSection, "UserId", c->userId, path);
    c->userName = GetPrivateProfileString(kSection, "UserName", c->userName, path, 31);
    c->startPoints = GetPrivateProfileInt(kSection, "StartPoints", c->startPoints, path);
    c->startSilver = GetPrivateProfileInt(kSection, "StartSilver", c->startSilver, path);
    c->noticeInterval = GetPrivateProfileInt(kSection, "NoticeInterval", c->noticeInterval, path);
    c->botDelayMs = GetPrivateProfileInt(kSection, "BotDelayMs", c->botDelayMs, path);
    c->areaName = GetPrivateProfileString(kSection, "AreaName", c->areaName, path, 63);
    c->roomName = GetPrivateProfileString(kSection, "RoomName", c->roomName, path, 63);
    // HallConfig starts with Database empty, so the load fails here unless the file or the caller
    // gave one. The other fields have been overwritten by then: a false return does not leave *c
    // as it was.
    if (c->database.empty()) {
        *error = "setting Database is missing in " + path;
        return false;
    }
    if (c->userName.empty()) {
        c->userName = "玩家";
    }
    return true;
}

}  // namespace kelt::hall
