/*
 * Keeps the pass marks and finishing places of one deal. A play or pass updates its seat, and the
 * following turn or cleared trick ends the marks. Places last until NewDeal.
 */
#include "table/trick_marks.h"

namespace kelt::table {

void CTrickMarks::NewDeal() {
    *this = CTrickMarks{};
}

void CTrickMarks::OnPassed(int position) {
    if (Valid(position))
        passed_[position] = true;
}

void CTrickMarks::OnPlayed(int position, int cardsLeft) {
    if (!Valid(position))
        return;
    passed_[position] = false;
    // The place test keeps a seat's first place: the first seat out gets 1, the next 2, and a
    // repeated report changes nothing.
    if (cardsLeft <= 0 && place_[position] == kNoPlace) {
        place_[position] = ++placesGiven_;
        showsLastPlay_[position] = true;
    }
}

std::vector<int> CTrickMarks::OnTurn(int position, bool leading) {
    if (Valid(position))
        passed_[position] = false;
    std::vector<int> cleared;
    if (!leading)
        return cleared;
    passed_.fill(false);
    for (int p = 0; p < kSeatCount; ++p) {
        if (showsLastPlay_[p]) {
            showsLastPlay_[p] = false;
            cleared.push_back(p);
        }
    }
    return cleared;
}

void CTrickMarks::OnTrickCleared() {
    passed_.fill(false);
    showsLastPlay_.fill(false);
}

const char* CTrickMarks::PlaceName(int place) {
    static const char* const kNames[] = {"上游", "二游", "三游", "四游", "下游"};
    return place >= 1 && place <= 5 ? kNames[place - 1] : "";
}

}  // namespace kelt::table
