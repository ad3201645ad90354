#include "table/seat_position.h"

namespace kelt::table {

namespace {
bool IsChair(int value) {
    return value >= 0 && value < kSeatCount;
}
}  // namespace

int ChairToPosition(int ownChair, int chair) {
    if (!IsChair(ownChair) || !IsChair(chair))
        return -1;
    // Position 4 holds the own chair, position p < 4 holds own + p + 1.
    return (chair - ownChair + kSeatCount - 1) % kSeatCount;
}

int PositionToChair(int ownChair, int position) {
    if (!IsChair(ownChair) || !IsChair(position))
        return -1;
    return (ownChair + position + 1) % kSeatCount;
}

}  // namespace kelt::table
