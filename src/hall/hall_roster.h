#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records/byte_cursor.h"
#include "protocol/records/player_info.h"
#include "protocol/records/room_info.h"
#include "standing/user_standing.h"

namespace kelt::hall {

// A user the hall has placed at the table: in a chair, or watching one.
struct HallSeat {
    standing::UserRecord user;
    int32_t chair = 0;
    bool watcher = false;
};

// The records of a roster delivery, built from what the hall knows.
protocol::PlayerInfo MakePlayerInfo(const HallSeat& seat, int32_t tableNo);
// Room, table, the players, the watchers and the level names (delivery 1, before ciphering).
protocol::Bytes BuildRosterDelivery(const protocol::RoomInfo& room, int32_t tableNo,
                                    const std::vector<HallSeat>& seats);

}  // namespace kelt::hall
