/*
 * Copies a user record into its lobby message and back, field by field. The two functions mirror
 * each other over the same twelve fields, so a field added to one must be added to the other as
 * well.
 */
#include "lobby/wire/seat_holder.h"

namespace kelt::lobby::wire {

void FillSeatHolder(const standing::UserRecord& user, SeatHolder* holder) {
    holder->set_user_id(user.user_id);
    holder->set_name(user.name);
    holder->set_nickname(user.nickname);
    holder->set_portrait(user.portrait);
    holder->set_points(user.points);
    holder->set_silver(user.silver);
    holder->set_level(user.level);
    holder->set_wins(user.wins);
    holder->set_losses(user.losses);
    holder->set_draws(user.draws);
    holder->set_experience_seconds(user.experience_seconds);
    holder->set_broken(user.broken);
}

standing::UserRecord RecordOfSeatHolder(const SeatHolder& holder) {
    // Starts from the record's own defaults, so a field left out below would come back as its
    // default, not as what the sender had.
    standing::UserRecord u;
    u.user_id = holder.user_id();
    u.name = holder.name();
    u.nickname = holder.nickname();
    u.portrait = holder.portrait();
    u.points = holder.points();
    u.silver = holder.silver();
    u.level = holder.level();
    u.wins = holder.wins();
    u.losses = holder.losses();
    u.draws = holder.draws();
    u.experience_seconds = holder.experience_seconds();
    u.broken = holder.broken();
    return u;
}

}  // namespace kelt::lobby::wire
