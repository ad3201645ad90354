/*
 * Keeps two player layouts as plain byte arrays, with accessors that read and write each field at
 * its fixed offset. Because the array is the message form itself, Load and Bytes need no
 * field-by-field packing, and bytes without an accessor travel along unchanged. Server entries
 * arrive as the shorter class; ToPlayerInfo turns them into the longer one and ToNetPlayerInfo
 * goes back. An offset changed in one accessor must be changed in its partner too, or the getter
 * and setter stop agreeing.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/records/byte_cursor.h"

namespace kelt::protocol {

// A declaration is enough here, since the class is used just by reference in ToPlayerInfo; the
// .cpp includes the full definition.
class CLevelNames;

// The 320-byte player record the hall writes and the client gives back inside the enter
// request. Unnamed bytes are kept as they came. Texts are GBK bytes.
class PlayerInfo {
public:
    static constexpr std::size_t kSize = 320;

    // The array has no initializer of its own, so this fill is what makes a new record read as
    // zeros and count as empty.
    PlayerInfo() { bytes_.fill(0); }
    // Copies at most kSize bytes; the rest stays zero. False when `data` is shorter.
    bool Load(ByteView data);

    // The view points into this object: it must not outlive the record, and later setter calls
    // show through it.
    ByteView Bytes() const { return bytes_; }
    // Writes through this span skip the setters, so the caller must keep rules such as the
    // terminating zero in the level name at byte 103.
    std::span<std::uint8_t> MutableBytes() { return bytes_; }
    void Clear() { bytes_.fill(0); }
    // User id 0 alone decides this; a record with a name or silver but no id still counts as
    // empty.
    bool IsEmpty() const { return UserId() == 0; }

    std::int32_t UserId() const { return Get(0); }
    void SetUserId(std::int32_t v) { Set(0, v); }
    std::int32_t StatusFlags() const { return Get(4); }
    void SetStatusFlags(std::int32_t v) { Set(4, v); }
    // Tests bit 12, value 4096: flags of 4097 give true, flags of 4095 give false.
    bool HasChatEmphasis() const { return (StatusFlags() & (1 << 12)) != 0; }
    std::int32_t Carried8() const { return Get(8); }
    void SetCarried8(std::int32_t v) { Set(8, v); }
    // The field covers bytes 20 to 51 and the nickname follows at 52, so the width passed here is
    // also the limit that protects the neighbouring field.
    std::string UserName() const { return LoadText(bytes_, 20, 32); }
    void SetUserName(std::string_view gbk) { StoreText(bytes_, 20, 32, gbk); }
    std::string Nickname() const { return LoadText(bytes_, 52, 16); }
    void SetNickname(std::string_view gbk) { StoreText(bytes_, 52, 16, gbk); }
    // Named after its offset, as are the other Carried fields. The entry holds the same value at
    // 20, so the numbers differ between the classes while the value is the same.
    std::int32_t Carried68() const { return Get(68); }
    void SetCarried68(std::int32_t v) { Set(68, v); }
    std::int32_t PortraitId() const { return Get(72); }
    void SetPortraitId(std::int32_t v) { Set(72, v); }
    std::int32_t Carried76() const { return Get(76); }
    void SetCarried76(std::int32_t v) { Set(76, v); }
    std::int32_t Silver() const { return Get(80); }
    void SetSilver(std::int32_t v) { Set(80, v); }
    std::int32_t LevelId() const { return Get(84); }
    void SetLevelId(std::int32_t v) { Set(84, v); }
    std::string LevelName() const { return LoadText(bytes_, 88, 16); }
    // The level name is a full 16-byte field copied from server records, so it is set raw.
    void SetLevelNameField(ByteView field16);
    // Takes a text, while SetLevelNameField takes the raw field; both fill bytes 88 to 103, so the
    // later call wins. Neither touches the level id at 84, which the caller has to keep in step.
    void SetLevelName(std::string_view gbk) { StoreText(bytes_, 88, 16, gbk); }
    std::int32_t Points() const { return Get(104); }
    void SetPoints(std::int32_t v) { Set(104, v); }
    // Stored apart from the seconds at 136. Setting one does not update the other; ToPlayerInfo
    // sets both.
    std::int32_t ExperienceMinutes() const { return Get(108); }
    void SetExperienceMinutes(std::int32_t v) { Set(108, v); }
    std::int32_t BrokenConnections() const { return Get(112); }
    void SetBrokenConnections(std::int32_t v) { Set(112, v); }
    std::int32_t NetworkSpeed() const { return Get(116); }
    void SetNetworkSpeed(std::int32_t v) { Set(116, v); }
    std::int32_t GamesWon() const { return Get(120); }
    void SetGamesWon(std::int32_t v) { Set(120, v); }
    std::int32_t GamesLost() const { return Get(124); }
    void SetGamesLost(std::int32_t v) { Set(124, v); }
    std::int32_t GamesDrawn() const { return Get(128); }
    void SetGamesDrawn(std::int32_t v) { Set(128, v); }
    std::int32_t Carried132() const { return Get(132); }
    void SetCarried132(std::int32_t v) { Set(132, v); }
    std::int32_t ExperienceSeconds() const { return Get(136); }
    void SetExperienceSeconds(std::int32_t v) { Set(136, v); }
    // Table and chair sit at 140 and 144 here but at 12 and 16 in the entry, one reason why the
    // two arrays cannot simply be copied over each other.
    std::int32_t TableNo() const { return Get(140); }
    void SetTableNo(std::int32_t v) { Set(140, v); }
    std::int32_t ChairNo() const { return Get(144); }
    void SetChairNo(std::int32_t v) { Set(144, v); }
    // ToPlayerInfo leaves this flag and the three from 160 on at zero, so they have to be set
    // after the conversion; converting the same player again yields a record without them.
    std::int32_t WatcherFlag() const { return Get(148); }
    void SetWatcherFlag(std::int32_t v) { Set(148, v); }
    std::int32_t FriendFlag() const { return Get(160); }
    void SetFriendFlag(std::int32_t v) { Set(160, v); }
    std::int32_t UnwelcomeFlag() const { return Get(164); }
    void SetUnwelcomeFlag(std::int32_t v) { Set(164, v); }
    std::int32_t AcquaintanceFlag() const { return Get(168); }
    void SetAcquaintanceFlag(std::int32_t v) { Set(168, v); }
    // For a watcher: the user name of the player he watches (filled before the details window).
    std::string WatchedName() const { return LoadText(bytes_, 192, 32); }
    void SetWatchedName(std::string_view gbk) { StoreText(bytes_, 192, 32, gbk); }

private:
    // The offset is not tied to a field type, so callers must pass the start of a 4-byte integer
    // inside the record.
    std::int32_t Get(std::size_t offset) const { return LoadI32(bytes_, offset); }
    void Set(std::size_t offset, std::int32_t v) { StoreI32(bytes_, offset, v); }

    std::array<std::uint8_t, kSize> bytes_;
};

// The 136-byte player entry inside server messages.
class NetPlayerInfo {
public:
    // The last accessor ends at byte 119. Bytes 120 to 135 are kept by Load and Bytes but do not
    // pass through ToPlayerInfo.
    static constexpr std::size_t kSize = 136;

    NetPlayerInfo() { bytes_.fill(0); }
    bool Load(ByteView data);
    ByteView Bytes() const { return bytes_; }

    std::int32_t UserId() const { return Get(0); }
    void SetUserId(std::int32_t v) { Set(0, v); }
    std::int32_t StatusFlags() const { return Get(4); }
    void SetStatusFlags(std::int32_t v) { Set(4, v); }
    std::int32_t Carried8() const { return Get(8); }
    void SetCarried8(std::int32_t v) { Set(8, v); }
    std::int32_t TableNo() const { return Get(12); }
    void SetTableNo(std::int32_t v) { Set(12, v); }
    std::int32_t ChairNo() const { return Get(16); }
    void SetChairNo(std::int32_t v) { Set(16, v); }
    std::int32_t Carried20() const { return Get(20); }
    void SetCarried20(std::int32_t v) { Set(20, v); }
    std::int32_t PortraitId() const { return Get(24); }
    void SetPortraitId(std::int32_t v) { Set(24, v); }
    std::int32_t NetworkSpeed() const { return Get(28); }
    void SetNetworkSpeed(std::int32_t v) { Set(28, v); }
    std::int32_t Carried32() const { return Get(32); }
    void SetCarried32(std::int32_t v) { Set(32, v); }
    // Bytes 36 to 67, followed by the nickname at 68 to 83 and silver at 84; the widths match
    // those in PlayerInfo, so names fit both ways.
    std::string UserName() const { return LoadText(bytes_, 36, 32); }
    void SetUserName(std::string_view gbk) { StoreText(bytes_, 36, 32, gbk); }
    std::string Nickname() const { return LoadText(bytes_, 68, 16); }
    void SetNickname(std::string_view gbk) { StoreText(bytes_, 68, 16, gbk); }
    std::int32_t Silver() const { return Get(84); }
    void SetSilver(std::int32_t v) { Set(84, v); }
    std::int32_t LevelId() const { return Get(88); }
    void SetLevelId(std::int32_t v) { Set(88, v); }
    std::int32_t Points() const { return Get(92); }
    void SetPoints(std::int32_t v) { Set(92, v); }
    std::int32_t BrokenConnections() const { return Get(96); }
    void SetBrokenConnections(std::int32_t v) { Set(96, v); }
    std::int32_t GamesWon() const { return Get(100); }
    void SetGamesWon(std::int32_t v) { Set(100, v); }
    std::int32_t GamesLost() const { return Get(104); }
    void SetGamesLost(std::int32_t v) { Set(104, v); }
    std::int32_t GamesDrawn() const { return Get(108); }
    void SetGamesDrawn(std::int32_t v) { Set(108, v); }
    std::int32_t Carried112() const { return Get(112); }
    void SetCarried112(std::int32_t v) { Set(112, v); }
    // The entry has no minutes field; ToPlayerInfo computes it from this value.
    std::int32_t ExperienceSeconds() const { return Get(116); }
    void SetExperienceSeconds(std::int32_t v) { Set(116, v); }

private:
    std::int32_t Get(std::size_t offset) const { return LoadI32(bytes_, offset); }
    void Set(std::size_t offset, std::int32_t v) { StoreI32(bytes_, offset, v); }

    std::array<std::uint8_t, kSize> bytes_;
};

// Entry -> record: the destination is zeroed, then only the shared fields are filled; the level
// name comes from the level-name map (empty when the map lacks the id).
PlayerInfo ToPlayerInfo(const NetPlayerInfo& entry, const CLevelNames& levels);
// Record -> entry, the same fields back.
NetPlayerInfo ToNetPlayerInfo(const PlayerInfo& record);

}  // namespace kelt::protocol
