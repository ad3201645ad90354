#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "standing/user_standing.h"

namespace kelt::server {

// The standing the server keeps, the lobby carries and the halls show.
using UserRecord = standing::UserRecord;

// What one chair gets out of a settled deal.
struct SeatOutcome {
    int32_t user_id = 0;
    int32_t chair = 0;
    int32_t units = 0;
    int32_t points = 0;   // change
    int32_t silver = 0;   // change
    int32_t outcome = 0;  // 1 win, -1 loss, 0 draw
    int32_t seconds = 0;  // experience gained
};

// How a deal went, kept with its settlement so that any deal can be told again move by move.
struct DealCourse {
    int32_t banker = -1;
    std::vector<int32_t> finishOrder;           // chairs in the order they went out
    std::vector<std::string> moves;             // "play <chair> <code>,<code>..." or "pass <chair>"
    std::array<std::vector<int32_t>, 5> hands;  // as dealt, by chair
};

// A settled deal as the store holds it.
struct DealRecord {
    int64_t deal_id = 0;
    int32_t table_no = 0;
    int32_t game_no = 0;
    int32_t flags = 0;
    std::array<int32_t, 5> units{};    // by chair
    std::array<int32_t, 5> users{};    // by chair
    std::array<int32_t, 5> points{};   // changes, by chair
    std::array<int32_t, 5> silver{};   // changes, by chair
    std::array<std::string, 5> names;  // UTF-8 user names, by chair
    int64_t settled_at = 0;            // Unix seconds
    DealCourse course;
};

// 128 random bits issued with a seat ticket: the key of that user's cipher layer.
using SeatSecret = std::array<uint8_t, 16>;

// Where the hall has placed a user; the server admits only users placed there, and only on a
// connection enciphered with the ticket's secret (all zero: none issued, never admitted).
struct SeatTicket {
    int32_t user_id = 0;
    int32_t room_id = 0;
    int32_t table_no = 0;
    int32_t chair_no = 0;
    int32_t watcher = 0;
    SeatSecret secret{};
};

// A secret the server may find a connection's key among: whose it is.
struct SeatSecretEntry {
    int32_t user_id = 0;
    SeatSecret secret{};
};

}  // namespace kelt::server
