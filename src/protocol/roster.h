#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "protocol/level_names.h"
#include "protocol/records/player_info.h"
#include "protocol/records/room_info.h"

namespace kelt::protocol {

class IPortraitLists;

// The table's roster: room and table records, 8 player slots by chair, 64 watcher slots (free
// when the user id is 0), the level names and the portrait cache. UI thread only. Names are
// GBK as the records hold them.
class CRoster {
public:
    CRoster() = default;

    RoomInfo& Room() { return room_; }
    const RoomInfo& Room() const { return room_; }
    TableInfo& Table() { return table_; }
    const TableInfo& Table() const { return table_; }
    CLevelNames& LevelNames() { return levels_; }
    const CLevelNames& LevelNames() const { return levels_; }

    // nullptr outside 0..7 / 0..63.
    PlayerInfo* PlayerSlot(int chair);
    const PlayerInfo* PlayerSlot(int chair) const;
    PlayerInfo* WatcherSlot(int index);
    const PlayerInfo* WatcherSlot(int index) const;
    void ClearPlayers();
    void ClearWatchers();
    // Stores the record in the first free watcher slot; nullptr when all 64 are taken.
    PlayerInfo* AddWatcher(const PlayerInfo& record);

    // Lookups: the player slots by chair first, then the watcher slots.
    PlayerInfo* FindUser(std::int32_t userId);
    const PlayerInfo* FindUser(std::int32_t userId) const;
    std::string GetUserName(std::int32_t userId) const;
    std::string GetUserDisplayName(std::int32_t userId) const;
    std::string GetChairName(int chair) const;
    std::string GetChairDisplayName(int chair) const;
    int GetUserChair(std::int32_t userId) const;
    std::int32_t GetUserPortrait(std::int32_t userId) const;
    std::int32_t IsFriend(std::int32_t userId) const;
    std::int32_t IsUnwelcome(std::int32_t userId) const;
    std::int32_t IsAcquaintance(std::int32_t userId) const;
    bool HasChatEmphasis(std::int32_t userId) const;
    bool IsWatcherOnly(std::int32_t userId) const;
    std::int32_t GetChairUser(int chair) const;

    // Portrait cache: portrait id -> image index in the widget layer's lists.
    void SetPortraitImages(IPortraitLists* images) { images_ = images; }
    void LoadPortrait(std::int32_t portraitId);
    int GetPortraitImage(std::int32_t portraitId) const;
    void ReloadPlayerPortraits();

    // Hall delivery 1 (deciphered): room, table, players by their own chair, watchers, and the
    // level names when the room announces them. Records that do not fit (short data, a chair
    // outside 0..7, more than 8 players or 64 watchers) are ignored. Returns whether the own
    // user is in it with the launched chair and watcher flag.
    bool ApplyRosterDelivery(ByteView plain, std::int32_t ownUserId, std::int32_t ownChairNo,
                             std::int32_t ownWatcher);

private:
    RoomInfo room_;
    TableInfo table_;
    std::array<PlayerInfo, 8> players_{};
    std::array<PlayerInfo, 64> watchers_{};
    CLevelNames levels_;
    std::unordered_map<std::int32_t, int> portraitIndex_{17};
    IPortraitLists* images_ = nullptr;  // not owned
};

// "%s[%s]" with the nickname when it is not empty, else the name.
std::string DisplayName(const PlayerInfo& record);

}  // namespace kelt::protocol
