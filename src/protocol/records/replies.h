#pragma once

#include <cstdint>
#include <vector>

#include "protocol/records/byte_cursor.h"

// Reply data of the requests that have one.
namespace kelt::protocol {

// GR_CHECK_VERSION: 28 bytes; major and minor first, the rest not read.
struct VersionReply {
    static constexpr std::size_t kSize = 28;
    std::int32_t major = 0;
    std::int32_t minor = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, VersionReply& out);
};

// GE_OK reply of GR_PLAY_CARDS and GR_PASS: the next chair and the next-leads flag.
struct TurnReply {
    static constexpr std::size_t kSize = 8;
    std::int32_t nextChair = 0;
    std::int32_t flag = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, TurnReply& out);
};

// GE_PLAY_REJECTED reply of GR_PLAY_CARDS: count at 20, the hand the server knows at 24.
struct PlayRejectedReply {
    static constexpr std::size_t kHeadSize = 24;
    std::vector<std::int32_t> hand;

    Bytes Encode() const;
    // Takes only the codes that are present.
    static bool Decode(ByteView data, PlayRejectedReply& out);
};

// A reply whose first integer is the only field read: GE_SEAT_LOCKED of GR_ASK_LEAVE (seconds),
// GE_PLAYING of GR_QUERY_PLAYING (new room options).
struct ValueReply {
    static constexpr std::size_t kSize = 4;
    std::int32_t value = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, ValueReply& out);
};

}  // namespace kelt::protocol
