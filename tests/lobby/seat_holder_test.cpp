#include "lobby/wire/seat_holder.h"

#include <gtest/gtest.h>

namespace kelt::lobby::wire {
namespace {

// The halls show what the server keeps: every field of the record reaches them, each in its place.
TEST(SeatHolderTest, EveryFieldOfTheRecordComesThrough) {
    const standing::UserRecord user{.user_id = 7,
                                    .name = "小明",
                                    .nickname = "明明",
                                    .portrait = 3,
                                    .points = -40,
                                    .silver = 1200,
                                    .level = 5,
                                    .wins = 11,
                                    .losses = 12,
                                    .draws = 13,
                                    .experience_seconds = 3725,
                                    .broken = 2};
    SeatHolder holder;
    FillSeatHolder(user, &holder);
    EXPECT_EQ(RecordOfSeatHolder(holder), user);
}

}  // namespace
}  // namespace kelt::lobby::wire
