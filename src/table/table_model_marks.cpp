// What the table shows beyond the classic picture: pass marks and places, the card counter
// and the hint's search, followed through the deal.
#include "table/beating_play.h"
#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

void CTableModel::NoteNewDeal(std::span<const std::int32_t> ownHand) {
    marks_.NewDeal();
    hint_.Reset();
    // A watcher's hand is dealt face down: nothing of it is seen.
    counter_.NewDeal(watching_ ? std::span<const std::int32_t>{} : ownHand);
}

void CTableModel::NoteRestored() {
    marks_.NewDeal();
    hint_.Reset();
    counter_.Restored(watching_ ? std::vector<std::int32_t>{} : cards_.HandCodes(kOwnPosition));
    for (int p = 0; p < kSeatCount; ++p) counter_.Seen(cards_.PlayedCodes(p));
}

void CTableModel::NoteTurn(int position, bool leading) {
    std::array<bool, kSeatCount> passed{};
    for (int p = 0; p < kSeatCount; ++p) passed[p] = marks_.Passed(p);
    for (int out : marks_.OnTurn(position, leading)) {
        cards_.ClearPlayed(out);
        Redraw(RedrawTarget::ClearPlayed, out);
    }
    for (int p = 0; p < kSeatCount; ++p) {
        if (passed[p] && !marks_.Passed(p))
            Redraw(RedrawTarget::Played, p);
    }
}

void CTableModel::NotePlay(int position, int cardsLeft, std::span<const std::int32_t> codes) {
    const bool wasOut = marks_.IsOut(position);
    marks_.OnPlayed(position, cardsLeft);
    counter_.Seen(codes);
    if (!wasOut && marks_.IsOut(position))
        Redraw(RedrawTarget::Plate, position);
}

void CTableModel::NotePass(int position) {
    marks_.OnPassed(position);
    Redraw(RedrawTarget::Played, position);
}

void CTableModel::NoteTrickCleared() {
    std::array<bool, kSeatCount> passed{};
    for (int p = 0; p < kSeatCount; ++p) passed[p] = marks_.Passed(p);
    marks_.OnTrickCleared();
    for (int p = 0; p < kSeatCount; ++p) {
        if (passed[p])
            Redraw(RedrawTarget::Played, p);
    }
}

std::vector<std::int32_t> CTableModel::SearchedBeatingPlay() const {
    std::vector<std::int32_t> codes;
    if (leading_)
        return codes;
    // The search selects as it goes: it works on a copy, the player's selection stays.
    CCardTable scratch = cards_;
    kelt::table::FindBeatingPlay(
        scratch, lastPlay_,
        [&] {
            const CardList tried = scratch.SelectedList();
            return ClassifyCards(tried) != 0 && CompareCardLists(tried, lastPlay_) > 0;
        },
        codes);
    return codes;
}

}  // namespace kelt::table
