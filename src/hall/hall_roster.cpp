/*
 * Turns the seats of a table into one block of bytes for a client. Each seat is first made into a
 * player record, with its texts converted from UTF-8 to GBK; the records are then sorted by role,
 * counted and appended behind the room and table. No state is kept between calls.
 */
#include "hall/hall_roster.h"

#include "platform/gbk.h"
#include "standing/levels.h"

namespace kelt::hall {

using namespace kelt::protocol;

namespace {
constexpr size_t kLevelNamesSize = 360;
}

PlayerInfo MakePlayerInfo(const HallSeat& seat, int32_t tableNo) {
    const standing::UserRecord& u = seat.user;
    PlayerInfo p;
    p.SetUserId(u.user_id);
    // The cut follows the conversion, so the limit applies to the GBK text and not to the UTF-8
    // one.
    p.SetUserName(platform::CutGbk(platform::Utf8ToGbk(u.name), 31));
    p.SetNickname(platform::CutGbk(platform::Utf8ToGbk(u.nickname), 15));
    p.SetPortraitId(u.portrait);
    p.SetSilver(u.silver);
    p.SetLevelId(u.level);
    p.SetLevelName(platform::CutGbk(platform::Utf8ToGbk(standing::LevelName(u.level)), 15));
    p.SetPoints(u.points);
    // Both fields carry the whole time, not a split: 150 seconds gives 2 minutes and 150 seconds.
    p.SetExperienceMinutes(u.experience_seconds / 60);
    p.SetExperienceSeconds(u.experience_seconds);
    p.SetBrokenConnections(u.broken);
    p.SetGamesWon(u.wins);
    p.SetGamesLost(u.losses);
    p.SetGamesDrawn(u.draws);
    p.SetTableNo(tableNo);
    p.SetChairNo(seat.chair);
    p.SetWatcherFlag(seat.watcher ? 1 : 0);
    return p;
}

Bytes BuildRosterDelivery(const RoomInfo& room, int32_t tableNo,
                          const std::vector<HallSeat>& seats) {
    std::vector<PlayerInfo> players;
    std::vector<PlayerInfo> watchers;
    // Splitting first gives the table record its two counts before any player is appended; within
    // each group the order of seats stays.
    for (const HallSeat& s : seats) {
        (s.watcher ? watchers : players).push_back(MakePlayerInfo(s, tableNo));
    }
    TableInfo table;
    table.SetTableNo(tableNo);
    table.SetPlayerCount(static_cast<int32_t>(players.size()));
    table.SetWatcherCount(static_cast<int32_t>(watchers.size()));
    Bytes out(room.Bytes().begin(), room.Bytes().end());
    out.insert(out.end(), table.Bytes().begin(), table.Bytes().end());
    for (const PlayerInfo& p : players) {
        out.insert(out.end(), p.Bytes().begin(), p.Bytes().end());
    }
    for (const PlayerInfo& p : watchers) {
        out.insert(out.end(), p.Bytes().begin(), p.Bytes().end());
    }
    if (room.HasLevelNames() != 0) {
        std::string names;
        for (const std::string& name : standing::LevelNames()) {
            const std::string gbk = platform::Utf8ToGbk(name);
            // The 1 covers the separator, and >= keeps a zero byte at the end: with 350 bytes
            // held, a name of 8 fits (359), one of 9 ends the list.
            if (names.size() + gbk.size() + 1 >= kLevelNamesSize) {
                break;
            }
            if (!names.empty()) {
                names += '|';
            }
            names += gbk;
        }
        // The field is always full size, padded with zeros, however few names fit.
        Bytes field(kLevelNamesSize, 0);
        std::copy(names.begin(), names.end(), field.begin());
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

}  // namespace kelt::hall
