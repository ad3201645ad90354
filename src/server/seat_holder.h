#pragma once

#include "lobby/wire/lobby.pb.h"
#include "server/user_record.h"

namespace kelt::server {

// A user's standing as it travels from his room's server through the lobby to the halls, which
// show it in the roster and the player details: both ways in one place, so that no field the
// server keeps is lost on the way.
void FillSeatHolder(const UserRecord& user, lobby::wire::SeatHolder* holder);
UserRecord RecordOfSeatHolder(const lobby::wire::SeatHolder& holder);

}  // namespace kelt::server
