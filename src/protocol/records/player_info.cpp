/*
 * Moves player data between raw bytes and the two record classes, and converts one class into the
 * other. The conversions go field by field through the accessors because the same value sits at
 * different offsets in the two layouts. The level name is looked up by level id when an entry
 * becomes a record, and is dropped on the way back.
 */
#include "protocol/records/player_info.h"

#include <algorithm>
#include <cstring>

#include "protocol/level_names.h"

namespace kelt::protocol {

bool PlayerInfo::Load(ByteView data) {
    return LoadFixedRecord(bytes_, data);
}

void PlayerInfo::SetLevelNameField(ByteView field16) {
    // Clearing first removes the tail of a longer old name: after a 5-byte field, bytes 93 to 103
    // are zero. A source longer than 16 bytes is cut.
    std::memset(bytes_.data() + 88, 0, 16);
    std::memcpy(bytes_.data() + 88, field16.data(), std::min<std::size_t>(16, field16.size()));
    // The field must stay a terminated text for the views.
    bytes_[88 + 15] = 0;
}

bool NetPlayerInfo::Load(ByteView data) {
    return LoadFixedRecord(bytes_, data);
}

PlayerInfo ToPlayerInfo(const NetPlayerInfo& entry, const CLevelNames& levels) {
    PlayerInfo r;
    r.SetUserId(entry.UserId());
    r.SetStatusFlags(entry.StatusFlags());
    r.SetCarried8(entry.Carried8());
    r.SetTableNo(entry.TableNo());
    r.SetChairNo(entry.ChairNo());
    r.SetCarried68(entry.Carried20());
    r.SetPortraitId(entry.PortraitId());
    r.SetNetworkSpeed(entry.NetworkSpeed());
    r.SetCarried76(entry.Carried32());
    r.SetUserName(entry.UserName());
    r.SetNickname(entry.Nickname());
    r.SetSilver(entry.Silver());
    r.SetLevelId(entry.LevelId());
    r.SetLevelName(levels.Get(entry.LevelId()));
    r.SetPoints(entry.Points());
    r.SetBrokenConnections(entry.BrokenConnections());
    r.SetGamesWon(entry.GamesWon());
    r.SetGamesLost(entry.GamesLost());
    r.SetGamesDrawn(entry.GamesDrawn());
    r.SetCarried132(entry.Carried112());
    r.SetExperienceSeconds(entry.ExperienceSeconds());
    // Derived here because the entry has seconds alone; the division drops the remainder, so 3725
    // seconds give 62 minutes.
    r.SetExperienceMinutes(entry.ExperienceSeconds() / 60);
    return r;
}

// Minutes, level name, watched name and the watcher, friend, unwelcome and acquaintance flags are
// not copied, so converting to an entry and back loses them, except the two that ToPlayerInfo
// derives again.
NetPlayerInfo ToNetPlayerInfo(const PlayerInfo& r) {
    NetPlayerInfo e;
    e.SetUserId(r.UserId());
    e.SetStatusFlags(r.StatusFlags());
    e.SetCarried8(r.Carried8());
    e.SetTableNo(r.TableNo());
    e.SetChairNo(r.ChairNo());
    e.SetCarried20(r.Carried68());
    e.SetPortraitId(r.PortraitId());
    e.SetNetworkSpeed(r.NetworkSpeed());
    e.SetCarried32(r.Carried76());
    e.SetUserName(r.UserName());
    e.SetNickname(r.Nickname());
    e.SetSilver(r.Silver());
    e.SetLevelId(r.LevelId());
    e.SetPoints(r.Points());
    e.SetBrokenConnections(r.BrokenConnections());
    e.SetGamesWon(r.GamesWon());
    e.SetGamesLost(r.GamesLost());
    e.SetGamesDrawn(r.GamesDrawn());
    e.SetCarried112(r.Carried132());
    e.SetExperienceSeconds(r.ExperienceSeconds());
    return e;
}

}  // namespace kelt::protocol
