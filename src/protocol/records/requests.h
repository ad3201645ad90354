#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records/byte_cursor.h"
#include "protocol/records/player_info.h"

// Request records (client -> server). Every record is zero-filled before its fields are set;
// texts are GBK bytes. Encode gives the exact bytes sent; Decode reads what fits and returns
// false when the data is shorter than the record (the server reads requests with it, and the
// client reads relayed copies of several of them).
namespace kelt::protocol {

// {user id, room id, table no, chair no} of the requesting client: the head of most requests.
struct SeatAddress {
    static constexpr std::size_t kSize = 16;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::int32_t tableNo = 0;
    std::int32_t chairNo = 0;

    void Write(ByteWriter& w) const;
    static SeatAddress Read(ByteReader& r);
    bool operator==(const SeatAddress&) const = default;
};

// Seat address followed by 16 zero bytes: GR_QUERY_PLAYING, GR_GET_TABLE_STATUS, GR_START_GAME,
// GR_ASK_LOOK_CARDS (and the relayed GR_START_GAME / GR_ASK_LOOK_CARDS).
struct SeatRequest {
    static constexpr std::size_t kSize = 32;
    SeatAddress seat;

    Bytes Encode() const;
    static bool Decode(ByteView data, SeatRequest& out);
};

inline constexpr std::size_t kMachineIdField = 32;

// The 96-byte event record: GR_LEAVE_GAME, GR_ASK_LEAVE, GR_PASS, head of GR_PLAY_CARDS.
struct EventRecord {
    static constexpr std::size_t kSize = 96;
    std::int32_t subjectUserId = 0;
    std::int32_t roomId = 0;
    std::int32_t tableNo = 0;
    std::int32_t value = 0;  // a chair no
    std::int32_t flag = 0;
    std::int32_t ownTableNo = 0;
    std::int32_t ownChairNo = 0;
    std::int32_t ownUserId = 0;
    std::string machineId;  // at most 31 characters

    void Write(ByteWriter& w) const;
    static EventRecord Read(ByteReader& r);
    Bytes Encode() const;
    static bool Decode(ByteView data, EventRecord& out);
};

// GR_ENTER_GAME: the 108-byte enter record, followed by the own NetPlayerInfo (244 bytes in all)
// in random-seat rooms.
struct EnterRecord {
    static constexpr std::size_t kSize = 108;
    static constexpr std::size_t kSizeWithPlayer = kSize + NetPlayerInfo::kSize;
    std::int32_t userId = 0;
    std::int32_t statusFlags = 0;
    std::int32_t gameId = 0;
    std::int32_t roomId = 0;
    std::int32_t tableNo = 0;
    std::int32_t chairNo = 0;
    std::string machineId;
    std::int32_t watcherFlag = 0;
    std::int32_t extraEnterValue = 0;  // offset 72
    std::int32_t roomEcho = 0;         // offset 88: room record byte 304
    bool withPlayer = false;
    NetPlayerInfo player;  // sent only when withPlayer

    Bytes Encode() const;
    static bool Decode(ByteView data, EnterRecord& out);
};

// GR_PULSE: own user id, then 12 zero bytes.
struct PulseRequest {
    static constexpr std::size_t kSize = 16;
    std::int32_t userId = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, PulseRequest& out);
};

// GR_CALL_PLAYER (also relayed as a notification).
struct CallPlayerRecord {
    static constexpr std::size_t kSize = 40;
    SeatAddress seat;
    std::int32_t calledUserId = 0;
    std::int32_t calledChairNo = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, CallPlayerRecord& out);
};

// GR_CHAT (also relayed). The text keeps at most 61 bytes and its terminating zero.
struct ChatRecord {
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kTextOffset = 48;
    static constexpr std::size_t kMaxText = 61;
    SeatAddress seat;
    std::string machineId;
    std::string text;  // GBK

    Bytes Encode() const;
    static bool Decode(ByteView data, ChatRecord& out);
};

// GR_ANSWER_LOOK_CARDS; relayed as GN_LOOK_CARDS_ANSWER.
struct AnswerLookCardsRecord {
    static constexpr std::size_t kSize = 40;
    SeatAddress seat;  // the answering player
    std::int32_t watcherUserId = 0;
    std::int32_t allow = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, AnswerLookCardsRecord& out);
};

// GR_PLAY_CARDS: the event record, the pattern code at 80, the count at 100, the codes at 104.
struct PlayCardsRequest {
    static constexpr std::size_t kHeadSize = 104;
    EventRecord event;
    std::int32_t patternCode = 0;
    std::vector<std::int32_t> cards;

    Bytes Encode() const;
    static bool Decode(ByteView data, PlayCardsRequest& out);
};

// GR_SHOW_BLACK_FIVE (also relayed: 0 the user id, 12 the chair).
struct ShowBlackFiveRecord {
    static constexpr std::size_t kSize = 32;
    SeatAddress seat;
    std::int32_t show = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, ShowBlackFiveRecord& out);
};

// GR_AUTO_PLAY (also relayed: 12 the chair, 16 on/off).
struct AutoPlayRecord {
    static constexpr std::size_t kSize = 20;
    SeatAddress seat;
    std::int32_t on = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, AutoPlayRecord& out);
};

// GR_ASK_EXIT: seat address, 16 zero, 20 the reason in a 256-byte field.
struct AskExitRequest {
    static constexpr std::size_t kSize = 276;
    static constexpr std::size_t kReasonField = 256;
    SeatAddress seat;
    std::string reason;  // GBK

    Bytes Encode() const;
    static bool Decode(ByteView data, AskExitRequest& out);
};

// GR_ANSWER_EXIT; relayed as GN_ANSWER_EXIT.
struct AnswerExitRecord {
    static constexpr std::size_t kSize = 48;
    SeatAddress seat;  // the answering player
    std::int32_t requesterUserId = 0;
    std::int32_t requesterChairNo = 0;
    std::int32_t value = 0;
    std::int32_t agree = 0;  // 1 agree, 0 refuse, 2 received

    Bytes Encode() const;
    static bool Decode(ByteView data, AnswerExitRecord& out);
};

}  // namespace kelt::protocol
