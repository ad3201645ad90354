#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records/byte_cursor.h"
#include "protocol/records/requests.h"

// The deal replay request and its reply: one settled deal of the asking user, as the server
// recorded it. kelt's own request, in kelt's own number range (docs/deal-replay.md).
namespace kelt::protocol {

// GR_DEAL_COURSE: the seat address, then which deal: 0 the user's latest, 1 the one before, ...
struct DealCourseRequest {
    static constexpr std::size_t kSize = 20;
    SeatAddress seat;
    std::int32_t back = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, DealCourseRequest& out);
};

// One move of a deal: a play of `cards` by `chair`, or a pass (no cards).
struct DealMove {
    std::int32_t chair = -1;
    std::vector<std::int32_t> cards;  // empty: a pass

    bool IsPass() const { return cards.empty(); }
    bool operator==(const DealMove&) const = default;
};

// GE_OK reply of GR_DEAL_COURSE. Fixed head (kHeadSize bytes), then the moves, each as chair,
// count n (0 = pass) and n card codes.
struct DealCourseReply {
    static constexpr int kChairs = 5;
    static constexpr int kHandSlots = 11;
    static constexpr std::size_t kNameField = 32;
    static constexpr std::size_t kHeadSize = 524;
    // Bounds a reader holds a reply to: a deal of 52 cards never needs more.
    static constexpr int kMaxMoves = 1000;

    std::int32_t dealCount = 0;  // the user's settled deals the server keeps
    std::int32_t back = 0;       // which of them this is
    std::int32_t dealId = 0;
    std::int32_t tableNo = 0;
    std::int32_t gameNo = 0;
    std::int32_t flags = 0;  // the settlement flags of the result
    std::int32_t banker = -1;
    std::int32_t ownChair = -1;  // the asking user's chair in this deal
    std::vector<std::int32_t> finishOrder;
    std::array<std::int32_t, kChairs> units{};
    std::array<std::int32_t, kChairs> points{};  // changes
    std::array<std::int32_t, kChairs> silver{};  // changes
    std::array<std::int32_t, kChairs> userIds{};
    std::array<std::string, kChairs> names;                // GBK
    std::array<std::vector<std::int32_t>, kChairs> hands;  // as dealt
    std::int32_t settledAt = 0;                            // Unix seconds
    std::vector<DealMove> moves;

    Bytes Encode() const;
    // False for a short head, counts out of bounds, a card code outside 0..53 or a move that
    // runs past the end.
    static bool Decode(ByteView data, DealCourseReply& out);
};

}  // namespace kelt::protocol
