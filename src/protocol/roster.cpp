/*
 * Keeps who sits and who watches at one table and answers lookups about them by user id or by
 * chair. ApplyRosterDelivery fills the room, the table, both slot arrays and the level names from
 * one block of bytes; the lookups then read those slots through FindUser or PlayerSlot and give a
 * neutral value when nothing matches. Portraits run beside this: an id is turned into an image
 * index once and kept in a map that survives a new delivery. SetPortraitImages has to come before
 * LoadPortrait for an image to be added.
 */
#include "protocol/roster.h"

#include <algorithm>

#include "protocol/codes.h"
#include "protocol/sinks/portrait_lists.h"

namespace kelt::protocol {

std::string DisplayName(const PlayerInfo& record) {
    std::string name = record.UserName();
    const std::string nick = record.Nickname();
    if (!nick.empty()) {
        name += '[';
        name += nick;
        name += ']';
    }
    return name;
}

// A non-null result only means the chair number is in range; the slot itself may be empty, so
// callers check the record.
PlayerInfo* CRoster::PlayerSlot(int chair) {
    return chair >= 0 && chair < kMaxPlayers ? &players_[static_cast<std::size_t>(chair)] : nullptr;
}

// The cast is sound because the non-const overload changes nothing, and the result is const again.
const PlayerInfo* CRoster::PlayerSlot(int chair) const {
    return const_cast<CRoster*>(this)->PlayerSlot(chair);
}

PlayerInfo* CRoster::WatcherSlot(int index) {
    return index >= 0 && index < kMaxWatchers ? &watchers_[static_cast<std::size_t>(index)]
                                              : nullptr;
}

const PlayerInfo* CRoster::WatcherSlot(int index) const {
    return const_cast<CRoster*>(this)->WatcherSlot(index);
}

void CRoster::ClearPlayers() {
    for (auto& p : players_) {
        p.Clear();
    }
}

void CRoster::ClearWatchers() {
    for (auto& w : watchers_) {
        w.Clear();
    }
}

// Does not look for the user first, so adding the same record twice takes two slots.
PlayerInfo* CRoster::AddWatcher(const PlayerInfo& record) {
    for (auto& w : watchers_) {
        if (w.IsEmpty()) {
            w = record;
            return &w;
        }
    }
    return nullptr;
}

// A user present in both arrays is found as a player, because the player slots are searched first.
PlayerInfo* CRoster::FindUser(std::int32_t userId) {
    if (userId == 0) {
        return nullptr;  // 0 marks an empty slot, never a user
    }
    for (auto& p : players_) {
        if (p.UserId() == userId) {
            return &p;
        }
    }
    for (auto& w : watchers_) {
        if (w.UserId() == userId) {
            return &w;
        }
    }
    return nullptr;
}

const PlayerInfo* CRoster::FindUser(std::int32_t userId) const {
    return const_cast<CRoster*>(this)->FindUser(userId);
}

std::string CRoster::GetUserName(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->UserName() : std::string();
}

std::string CRoster::GetUserDisplayName(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? DisplayName(*p) : std::string();
}

std::string CRoster::GetChairName(int chair) const {
    const PlayerInfo* p = PlayerSlot(chair);
    return p ? p->UserName() : std::string();
}

std::string CRoster::GetChairDisplayName(int chair) const {
    const PlayerInfo* p = PlayerSlot(chair);
    return p ? DisplayName(*p) : std::string();
}

// The chair comes from the record, which may be a watcher's, so a result of 0 or more does not
// prove that the user is seated. The -1 for an unknown user is refused by PlayerSlot.
int CRoster::GetUserChair(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->ChairNo() : -1;
}

std::int32_t CRoster::GetUserPortrait(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->PortraitId() : 0;
}

std::int32_t CRoster::IsFriend(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->FriendFlag() : 0;
}

std::int32_t CRoster::IsUnwelcome(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->UnwelcomeFlag() : 0;
}

std::int32_t CRoster::IsAcquaintance(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p ? p->AcquaintanceFlag() : 0;
}

bool CRoster::HasChatEmphasis(std::int32_t userId) const {
    const PlayerInfo* p = FindUser(userId);
    return p && p->HasChatEmphasis();
}

// Searches both arrays itself because FindUser does not tell which one matched; a player slot with
// this id rules the user out.
bool CRoster::IsWatcherOnly(std::int32_t userId) const {
    if (userId == 0) {
        return false;
    }
    for (const auto& p : players_) {
        if (p.UserId() == userId) {
            return false;
        }
    }
    for (const auto& w : watchers_) {
        if (w.UserId() == userId) {
            return true;
        }
    }
    return false;
}

std::int32_t CRoster::GetChairUser(int chair) const {
    const PlayerInfo* p = PlayerSlot(chair);
    return p ? p->UserId() : 0;
}

void CRoster::LoadPortrait(std::int32_t portraitId) {
    if (portraitIndex_.contains(portraitId)) {
        return;
    }
    // A failed or impossible load is not remembered, so a later call for the same id tries again.
    const int index = images_ ? images_->AddPortraitImage(portraitId) : -1;
    if (index >= 0) {
        portraitIndex_[portraitId] = index;
    }
}

int CRoster::GetPortraitImage(std::int32_t portraitId) const {
    const auto it = portraitIndex_.find(portraitId);
    return it == portraitIndex_.end() ? -1 : it->second;
}

// Ids already in the map return early in LoadPortrait, so only missing images are requested.
// Watchers are not covered.
void CRoster::ReloadPlayerPortraits() {
    for (const auto& p : players_) {
        if (!p.IsEmpty()) {
            LoadPortrait(p.PortraitId());
        }
    }
}

bool CRoster::ApplyRosterDelivery(ByteView plain, std::int32_t ownUserId, std::int32_t ownChairNo,
                                  std::int32_t ownWatcher) {
    std::size_t pos = 0;
    auto take = [&](std::size_t n) -> ByteView {
        // The position is compared first because the unsigned subtraction would wrap if it were
        // past the end. A short read moves to the end, so later records are not read from a
        // misaligned position.
        if (pos > plain.size() || plain.size() - pos < n) {
            pos = plain.size();
            return {};
        }
        ByteView v = plain.subspan(pos, n);
        pos += n;
        return v;
    };

    // Built aside and taken over only when the own user is in it, so that a delivery that is
    // refused (or garbage) leaves the roster as it was.
    CRoster next = *this;
    const ByteView room = take(RoomInfo::kSize);
    const ByteView table = take(TableInfo::kSize);
    if (room.empty() || table.empty()) {
        return false;
    }
    next.room_.Load(room);
    next.table_.Load(table);
    // The copy still holds the old occupants, and a chair without a new record must end up empty.
    next.ClearPlayers();
    next.ClearWatchers();

    // Counts announced beyond the slots, or beyond the data, are cut to what fits.
    const std::int32_t playerCount = next.table_.PlayerCount();
    const std::int32_t watcherCount = next.table_.WatcherCount();
    for (std::int32_t i = 0; i < playerCount; ++i) {
        const ByteView rec = take(PlayerInfo::kSize);
        if (rec.empty()) {
            break;
        }
        PlayerInfo p;
        p.Load(rec);
        // The record's bytes are consumed even when its chair is out of range. If two records name
        // one chair, the later one stays.
        if (PlayerInfo* slot = next.PlayerSlot(p.ChairNo())) {
            *slot = p;
        }
    }
    int stored = 0;
    for (std::int32_t i = 0; i < watcherCount; ++i) {
        const ByteView rec = take(PlayerInfo::kSize);
        if (rec.empty()) {
            break;
        }
        // Surplus records are still read, so that the level names behind them are found: of 70
        // watchers, 64 are stored and 6 skipped.
        if (stored < kMaxWatchers) {
            next.watchers_[static_cast<std::size_t>(stored++)].Load(rec);
        }
    }
    if (next.room_.HasLevelNames() != 0) {
        constexpr std::size_t kLevelListSize = 360;
        // The list may be shorter than its full size: with 100 bytes left, 100 are taken; with
        // 500, 360.
        const ByteView list = take(std::min(kLevelListSize, plain.size() - pos));
        next.levels_.LoadList(
            std::string_view(reinterpret_cast<const char*>(list.data()), list.size()));
    }

    const PlayerInfo* own = next.FindUser(ownUserId);
    if (!own || own->WatcherFlag() != ownWatcher || own->ChairNo() != ownChairNo) {
        return false;
    }
    *this = std::move(next);
    return true;
}

}  // namespace kelt::protocol
