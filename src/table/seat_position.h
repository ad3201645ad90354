#pragma once

// Screen positions of the five chairs. The own chair (or the watched one) is always at the
// bottom; the others follow clockwise: left, top-left, top-right, right.
namespace kelt::table {

inline constexpr int kSeatCount = 5;
inline constexpr int kOwnPosition = 4;

// Position 0..4 of `chair` seen from `ownChair`; -1 for a chair (or own chair) outside 0..4.
int ChairToPosition(int ownChair, int chair);
// Chair shown at `position`; -1 for a position (or own chair) outside 0..4.
int PositionToChair(int ownChair, int position);

inline int NextChair(int chair) {
    return (chair + 1) % kSeatCount;
}

}  // namespace kelt::table
