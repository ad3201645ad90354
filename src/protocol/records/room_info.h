/*
 * Keeps the hall's room and table records as raw byte arrays and reads or writes single fields at
 * fixed offsets on demand. Nothing is unpacked at load time, so a setter changes the same bytes
 * that the getters and Bytes see, and a later Load replaces them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/records/byte_cursor.h"

namespace kelt::protocol {

// The 444-byte room record delivered by the hall. Bytes 16, 292 and 308 double as the launch
// line's room options, room flags and room value until the hall's record overwrites them.
class RoomInfo {
public:
    static constexpr std::size_t kSize = 444;

    // The array has no initializer of its own; without this fill, getters called before Load would
    // read indeterminate bytes.
    RoomInfo() { bytes_.fill(0); }
    bool Load(ByteView data);
    // A view into this object, not a copy: it must not outlive the record.
    ByteView Bytes() const { return bytes_; }

    std::int32_t RoomNumber() const { return Get(12); }
    void SetRoomNumber(std::int32_t v) { Set(12, v); }
    std::int32_t RoomOptions() const { return Get(16); }
    void SetRoomOptions(std::int32_t v) { Set(16, v); }
    // The four texts lie back to back in 64-byte fields: 20, 84, 148 and 212, ending at 276.
    std::string AreaName() const { return LoadText(bytes_, 20, 64); }
    void SetAreaName(std::string_view gbk) { StoreText(bytes_, 20, 64, gbk); }
    std::string WebBase() const { return LoadText(bytes_, 84, 64); }
    void SetWebBase(std::string_view gbk) { StoreText(bytes_, 84, 64, gbk); }
    std::string NoticeHost() const { return LoadText(bytes_, 148, 64); }
    void SetNoticeHost(std::string_view gbk) { StoreText(bytes_, 148, 64, gbk); }
    std::string RoomName() const { return LoadText(bytes_, 212, 64); }
    void SetRoomName(std::string_view gbk) { StoreText(bytes_, 212, 64, gbk); }
    std::int32_t NoticeInterval() const { return Get(280); }
    void SetNoticeInterval(std::int32_t v) { Set(280, v); }
    std::int32_t RoomFlags() const { return Get(292); }
    void SetRoomFlags(std::int32_t v) { Set(292, v); }
    std::int32_t EnterEcho() const { return Get(304); }
    void SetEnterEcho(std::int32_t v) { Set(304, v); }
    std::int32_t RoomValue() const { return Get(308); }
    void SetRoomValue(std::int32_t v) { Set(308, v); }
    // Nonzero makes CRoster::ApplyRosterDelivery read a level list after the watcher records.
    std::int32_t HasLevelNames() const { return Get(320); }
    void SetHasLevelNames(std::int32_t v) { Set(320, v); }

private:
    // An offset must leave room for four bytes, so 440 is the highest usable one.
    std::int32_t Get(std::size_t offset) const { return LoadI32(bytes_, offset); }
    void Set(std::size_t offset, std::int32_t v) { StoreI32(bytes_, offset, v); }

    std::array<std::uint8_t, kSize> bytes_;
};

// The 176-byte table record delivered by the hall.
class TableInfo {
public:
    static constexpr std::size_t kSize = 176;

    TableInfo() { bytes_.fill(0); }
    bool Load(ByteView data);
    ByteView Bytes() const { return bytes_; }

    std::int32_t TableNo() const { return LoadI32(bytes_, 0); }
    void SetTableNo(std::int32_t v) { StoreI32(bytes_, 0, v); }
    // Taken from the record unchecked, so it can be negative or exceed the slots; loops over it
    // need their own limit.
    std::int32_t PlayerCount() const { return LoadI32(bytes_, 8); }
    void SetPlayerCount(std::int32_t v) { StoreI32(bytes_, 8, v); }
    std::int32_t WatcherCount() const { return LoadI32(bytes_, 12); }
    void SetWatcherCount(std::int32_t v) { StoreI32(bytes_, 12, v); }

private:
    std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace kelt::protocol
