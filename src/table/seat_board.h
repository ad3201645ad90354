#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "table/seat_position.h"

namespace kelt::table {

struct SeatRecord {
    std::int32_t userId = 0;
    std::int32_t chair = -1;
    std::string name;  // raw user name; empty while the chair is empty
    bool ready = false;
    bool readyMark = false;
    bool bankerSide = false;
    bool autoPlay = false;
    bool blackFive = false;
};

// The turn clock shown at the seat whose turn it is.
struct TurnClock {
    int position = -1;  // -1: nobody's turn
    int secondsLeft = 0;
    bool running = false;
    bool visible = false;
    bool warnings = false;
};

// The five seats by screen position, and the turn clock.
class CSeatBoard {
public:
    const SeatRecord& Seat(int position) const;
    SeatRecord* MutableSeat(int position);  // nullptr outside 0..4
    const TurnClock& Clock() const { return clock_; }
    TurnClock& MutableClock() { return clock_; }

    // The painted label: the name, followed by the card count in brackets when it is non-zero.
    std::string Label(int position, int cardCount) const;

    void ClearFlags();  // ready, ready mark, banker side, black five, auto-play
    void ClearClock() { clock_ = TurnClock{}; }

private:
    std::array<SeatRecord, kSeatCount> seats_{};
    TurnClock clock_;
};

}  // namespace kelt::table
