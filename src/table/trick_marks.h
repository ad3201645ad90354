#pragma once

#include <array>
#include <vector>

#include "table/seat_position.h"

namespace kelt::table {

// What the table shows beside the cards about each seat's part in the deal: a pass mark
// ("不出") while the seat's pass still stands in the trick, and the place in which a seat went
// out (上游, 二游, ...). Positions outside 0..4 are ignored.
class CTrickMarks {
public:
    static constexpr int kNoPlace = 0;

    void NewDeal();

    // The seat passed: its mark shows until its turn comes again or a new trick begins.
    void OnPassed(int position);
    // The seat played and holds `cardsLeft` cards; with none left it takes the next place.
    void OnPlayed(int position, int cardsLeft);
    // The turn moved to `position`; `leading` starts a new trick, which ends every pass. Returns
    // the seats that are out and still show their last play: their piles go with the trick.
    std::vector<int> OnTurn(int position, bool leading);
    // Every played pile was cleared at once (a lead).
    void OnTrickCleared();

    bool Passed(int position) const { return Valid(position) && passed_[position]; }
    // 1 for the first out, 2 for the second, ...; kNoPlace while the seat still plays.
    int Place(int position) const { return Valid(position) ? place_[position] : kNoPlace; }
    bool IsOut(int position) const { return Place(position) != kNoPlace; }

    // The name of a place: 上游, 二游, 三游, 四游, 下游 (UTF-8); empty for anything else.
    static const char* PlaceName(int place);

private:
    static bool Valid(int position) { return position >= 0 && position < kSeatCount; }

    std::array<bool, kSeatCount> passed_{};
    std::array<int, kSeatCount> place_{};
    std::array<bool, kSeatCount> showsLastPlay_{};  // out, and the final play still lies there
    int placesGiven_ = 0;
};

}  // namespace kelt::table
