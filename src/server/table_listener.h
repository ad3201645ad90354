#pragma once

#include <cstdint>
#include <vector>

#include "server/user_record.h"

namespace kelt::server {

// What a table shows those who seat its players: whether a deal runs, who has pressed start
// for the next one, and the players' standing as the last settled deal left it.
struct TableState {
    int32_t tableNo = 0;
    bool playing = false;
    std::vector<int32_t> readyUserIds;
    std::vector<UserRecord> players;
    bool operator==(const TableState&) const = default;
};

// A player's new chair after a random-seat room moved him.
struct SeatMove {
    int32_t userId = 0;
    int32_t tableNo = 0;
    int32_t chairNo = 0;
};

// Told by the tables, on the table's own thread: a changed state, a user whose ticket the
// table ended itself (he left inside the game), and the players a random-seat room moved.
class ITableListener {
public:
    virtual ~ITableListener() = default;
    virtual void OnTableState(const TableState& state) = 0;
    virtual void OnTicketEnded(int32_t userId) = 0;
    virtual void OnSeatsMoved(const std::vector<SeatMove>& moves) = 0;
};

}  // namespace kelt::server
