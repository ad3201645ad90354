#pragma once

#include "lobby/wire/lobby.pb.h"
#include "standing/user_standing.h"

namespace kelt::lobby::wire {

// A user's standing as it travels from his room's server through the lobby to the halls, which
// show it in the roster and the player details: both ways in one place, so that no field the
// server keeps is lost on the way.
void FillSeatHolder(const standing::UserRecord& user, SeatHolder* holder);
standing::UserRecord RecordOfSeatHolder(const SeatHolder& holder);

}  // namespace kelt::lobby::wire
