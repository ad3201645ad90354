#pragma once

#include <cstdint>
#include <string>

#include "protocol/records/byte_cursor.h"

namespace kelt::protocol {

// Deliveries from the hall carry their data enciphered with the hall key (AES-128, ECB, whole
// blocks, no layer header). A trailing part shorter than a block is dropped. False when the key
// is not 16 bytes long.
bool DecipherHallData(ByteView hallKey, ByteView data, Bytes& plain);
// The hall's side of the same.
bool EncipherHallData(ByteView hallKey, ByteView plain, Bytes& data);

// Delivery 6: a player of this table left the game in the hall.
struct HallPlayerLeft {
    static constexpr std::size_t kSize = 16;
    std::int32_t hallWindow = 0;
    std::int32_t userId = 0;
    std::int32_t tableNo = 0;
    std::int32_t chairNo = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, HallPlayerLeft& out);
};

// Delivery 8: the table's game server went away (the window waits for it, its deal does not
// count), or came back at the given address (the window connects again and enters its seat;
// the hall's roster follows). The host is zero-terminated ASCII.
struct HallServerState {
    static constexpr std::size_t kHostWidth = 64;
    static constexpr std::size_t kSize = 20 + kHostWidth;
    static constexpr std::int32_t kGone = 1;
    static constexpr std::int32_t kBack = 2;
    std::int32_t hallWindow = 0;
    std::int32_t state = 0;
    std::int32_t userId = 0;
    std::int32_t tableNo = 0;
    std::int32_t serverPort = 0;
    std::string serverHost;

    Bytes Encode() const;
    // False for a short record or a state other than kGone and kBack.
    static bool Decode(ByteView data, HallServerState& out);
};

// The exit report sent to the hall at the end (type 2, or 5 when a game ran as the connection
// was lost): 47 integers, not enciphered.
struct ExitReport {
    static constexpr std::size_t kSize = 188;
    std::int32_t window = 0;  // the main window, 0 when start-up failed
    std::int32_t userId = 0;
    std::int32_t tableNo = 0;
    std::int32_t chairNo = 0;
    std::int32_t requiredMajor = 0;
    std::int32_t watcher = 0;
    std::int32_t wasPlaying = 0;
    std::int32_t gameId = 0;
    std::int32_t requiredMinor = 0;

    std::int32_t Type() const;
    Bytes Encode() const;
    static bool Decode(ByteView data, ExitReport& out);
};

}  // namespace kelt::protocol
