/*
 * Gives checked access to the seats by screen position, builds their labels and resets their
 * per-deal marks.
 */
#include "table/seat_board.h"

namespace kelt::table {

namespace {
// Returned by reference for a bad position, so readers see chair -1 and an empty name.
const SeatRecord kNoSeat{};
}

const SeatRecord& CSeatBoard::Seat(int position) const {
    return position >= 0 && position < kSeatCount ? seats_[position] : kNoSeat;
}

SeatRecord* CSeatBoard::MutableSeat(int position) {
    return position >= 0 && position < kSeatCount ? &seats_[position] : nullptr;
}

std::string CSeatBoard::Label(int position, int cardCount) const {
    const SeatRecord& seat = Seat(position);
    if (cardCount == 0)
        return seat.name;
    return seat.name + "(" + std::to_string(cardCount) + ")";
}

void CSeatBoard::ClearFlags() {
    // User id, chair and name stay, so the players remain seated.
    for (SeatRecord& seat : seats_) {
        seat.ready = false;
        seat.readyMark = false;
        seat.bankerSide = false;
        seat.autoPlay = false;
        seat.blackFive = false;
    }
}

}  // namespace kelt::table
