#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records/byte_cursor.h"
#include "protocol/records/player_info.h"

// Notification records (server -> client) as far as the client reads them. Decode fills the
// fields that fit and returns false when the data is shorter than the fields read; Encode writes
// the same layout (zero elsewhere) for the server.
namespace kelt::protocol {

// GN_GAME_START: 23 integers.
struct GameStartNote {
    static constexpr std::size_t kCount = 23;
    static constexpr std::size_t kSize = kCount * 4;
    std::array<std::int32_t, kCount> values{};

    Bytes Encode() const;
    static bool Decode(ByteView data, GameStartNote& out);
};

// GN_RANDOM_SEAT: 4 new table no, 8 player count n (at most 8), 12 + 4i user id at chair i,
// 64 n entries, then the 23 integers of a game start.
struct RandomSeatNote {
    static constexpr std::size_t kEntriesOffset = 64;
    std::int32_t tableNo = 0;
    std::vector<std::int32_t> userIds;
    std::vector<NetPlayerInfo> players;
    GameStartNote gameStart;
    bool hasGameStart = false;

    Bytes Encode() const;
    static bool Decode(ByteView data, RandomSeatNote& out);
};

// GN_PLAYER_QUIT.
struct PlayerQuitNote {
    static constexpr std::size_t kSize = 28;
    std::int32_t chairNo = 0;
    std::int32_t forced = 0;
    std::int32_t pointsChange = 0;
    std::int32_t silverChange = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, PlayerQuitNote& out);
};

// GN_PLAYER_LEFT: 0 user id, 4 chair no, 28 table no.
struct PlayerLeftNote {
    static constexpr std::size_t kSize = 32;
    std::int32_t userId = 0;
    std::int32_t chairNo = 0;
    std::int32_t tableNo = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, PlayerLeftNote& out);
};

// GN_WATCHER_LEFT, GN_HALL_MESSAGE, the relayed GR_ASK_LOOK_CARDS and the user limits read one
// integer at 0; UserValueNote covers them.
struct UserValueNote {
    static constexpr std::size_t kSize = 4;
    std::int32_t value = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, UserValueNote& out);
};

// GN_SCORES: count at 0, entries of 52 bytes from 20.
struct ScoresNote {
    struct Entry {
        std::int32_t userId = 0;
        std::int32_t points = 0;
        std::int32_t silver = 0;
        std::int32_t levelId = 0;
        std::array<std::uint8_t, 16> levelName{};
    };
    static constexpr std::size_t kEntriesOffset = 20;
    static constexpr std::size_t kEntrySize = 52;
    std::vector<Entry> entries;

    Bytes Encode() const;
    // Only complete entries are taken; false when the count promised more.
    static bool Decode(ByteView data, ScoresNote& out);
};

// GN_GAME_RESULT, the fields the roster, the player list and the table view read.
struct GameResultNote {
    static constexpr std::size_t kSize = 868;
    static constexpr int kChairs = 8;                         // roster fields allow up to 8 chairs
    std::int32_t flags = 0;                                   // 0: settlement flags
    std::int32_t chairCount = 0;                              // 8
    std::array<std::int32_t, 8> pointsBefore{};               // 160 + 4i
    std::array<std::int32_t, 8> silverBefore{};               // 192 + 4i
    std::array<std::int32_t, 8> pointsChange{};               // 288 + 4i (the deal's points)
    std::array<std::int32_t, 8> silverChange{};               // 320 + 4i
    std::array<std::int32_t, 8> levelId{};                    // 384 + 4i
    std::array<std::array<std::uint8_t, 16>, 8> levelName{};  // 416 + 16i
    std::int32_t firstOutChair = -1;                          // 580
    std::array<std::array<std::int32_t, 11>, 5> hands{};      // 604 + 44k
    std::array<std::int32_t, 5> boardLast{};                  // 828 + 4k
    std::array<std::int32_t, 5> boardTotal{};                 // 848 + 4k

    Bytes Encode() const;
    static bool Decode(ByteView data, GameResultNote& out);
};

// GN_CARDS_PLAYED.
struct CardsPlayedNote {
    static constexpr std::size_t kHeadSize = 84;
    std::int32_t chair = 0;           // 4
    std::int32_t nextChair = 0;       // 8
    std::int32_t nextLeads = 0;       // 12
    std::int32_t cardsLeft = 0;       // 20
    std::int32_t clearOthers = 0;     // 60
    std::int32_t repaintAll = 0;      // 68
    std::vector<std::int32_t> cards;  // 80 count, 84 codes

    Bytes Encode() const;
    static bool Decode(ByteView data, CardsPlayedNote& out);
};

// GN_PASSED.
struct PassedNote {
    static constexpr std::size_t kSize = 16;
    std::int32_t chair = 0;
    std::int32_t nextChair = 0;
    std::int32_t nextLeads = 0;

    Bytes Encode() const;
    static bool Decode(ByteView data, PassedNote& out);
};

// GN_HAND_SHOWN: 4 chair, 80 count, 84 codes.
struct HandShownNote {
    static constexpr std::size_t kHeadSize = 84;
    std::int32_t chair = 0;
    std::vector<std::int32_t> cards;

    Bytes Encode() const;
    static bool Decode(ByteView data, HandShownNote& out);
};

// GN_LOOK_CARDS: 4 chair, 8 count, 12 codes.
struct LookCardsNote {
    static constexpr std::size_t kHeadSize = 12;
    std::int32_t chair = 0;
    std::vector<std::int32_t> cards;

    Bytes Encode() const;
    static bool Decode(ByteView data, LookCardsNote& out);
};

// GN_ASK_EXIT: 0 requester, 12 his chair, 16 the value to answer with, 20 the reason.
struct AskExitNote {
    static constexpr std::size_t kSize = 276;
    std::int32_t requesterUserId = 0;
    std::int32_t requesterChairNo = 0;
    std::int32_t value = 0;
    std::string reason;  // GBK, at most 255 bytes

    Bytes Encode() const;
    static bool Decode(ByteView data, AskExitNote& out);
};

// Table-ending limits.
struct LimitNote {
    std::int32_t userId = 0;  // 0 (silver, points, player rounds)
    std::int32_t limit = 0;   // 12 for player rounds, 8 for table rounds
    std::vector<std::pair<std::int32_t, std::int32_t>> periods;  // GN_TIME_WINDOW
    std::string text;                                            // GN_SERVER_TEXT at 8, GBK

    // id selects the layout.
    Bytes Encode(std::int32_t id) const;
    static bool Decode(std::int32_t id, ByteView data, LimitNote& out);
};

}  // namespace kelt::protocol
