#pragma once

#include <string>

namespace kelt::hall {

// The hall's settings, section "HALL" of its settings file.
struct HallConfig {
    std::string serverHost = "127.0.0.1";  // "ServerHost"
    int serverPort = 21204;                // "ServerPort"
    int gameId = 21;                       // "GameId"
    int roomId = 1;                        // "RoomId"
    int tableNo = 0;                       // "TableNo": the table of the local game
    std::string database;                  // "Database": shared with the server
    std::string webRoot;                   // "WebRoot": the folder the web pages come from
    int httpPort = 0;                      // "HttpPort": 0 picks a free port
    std::string programDir;                // "ProgramDir": where kelt-bot and kelt-client are
    int userId = 1001;                     // "UserId": the person at the machine
    std::string userName;                  // "UserName" (UTF-8)
    int startPoints = 0;                   // "StartPoints" for new users
    int startSilver = 10000;               // "StartSilver" for new users
    int noticeInterval = 300;              // "NoticeInterval" in seconds
    int botDelayMs = -1;                   // "BotDelayMs": -1 leaves the bots' own pace
    int randomSeats = 0;                   // "RandomSeats": a random-seat room (as the server's)
    int botUserBase = 2001;                // "BotUserBase": user ids of the computer players
    std::string areaName = "本机";         // "AreaName"
    std::string roomName = "五人黑五";     // "RoomName"
};

bool LoadHallConfig(const std::string& path, HallConfig* config, std::string* error);

}  // namespace kelt::hall
