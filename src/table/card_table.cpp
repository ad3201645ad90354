/*
 * Holds the card slots of the hands, the played piles and the deck, with their drawing offsets and
 * the own hand's selection. A deal goes through LayoutNewDeal, then PresetOwnCodes, then
 * ApplyDealStep for the steps of DealOrder: the layout wipes codes, and the steps show own cards
 * without setting their codes. SetHandCount instead builds a hand directly. Hand() and Played()
 * answer an invalid position with an empty row, which the counting and listing methods build on.
 */
#include "table/card_table.h"

#include <algorithm>

#include "table/play_rules.h"

namespace kelt::table {

namespace {

// Returned by reference for an invalid position. No slot in it is present, so such a hand counts 0
// cards and FirstPresent() gives -1.
const SlotRow kEmptyRow{};

// Piles 1, 2 and 4 are centred in their areas; the side piles start at their first slot.
int PlayedBase(int position, int n) {
    if (position == 0 || position == 3)
        return 0;
    // Five cards start at slot (11 - 5) / 2 = 3 and fill 3 to 7. For n = 13 the division gives -1,
    // which the clamp raises to 0.
    return std::clamp((kHandSlots - n) / 2, 0, kHandSlots - 1);
}

}  // namespace

CCardTable::CCardTable() {
    LayoutEmpty();
}

const SlotRow& CCardTable::Hand(int position) const {
    return Valid(position) ? hand_[position] : kEmptyRow;
}

const SlotRow& CCardTable::Played(int position) const {
    return Valid(position) ? played_[position] : kEmptyRow;
}

void CCardTable::SetCardSpacing(int spacing) {
    spacing_ = spacing;
    for (int k = 0; k < kHandSlots; ++k) hand_[kOwnPosition][k].x = k * spacing_;
}

// Computes a slot's offsets from its index. The position is not checked here, so callers must pass
// a valid one.
void CCardTable::PlaceHandSlot(int position, int k) {
    CardSlot& slot = hand_[position][k];
    switch (position) {
        case 0:
            slot.x = 0;
            slot.y = 12 * k;
            break;
        case 1:
        case 2:
            // Runs backwards: slot 0 lies at 120 and slot 10 at 0.
            slot.x = 12 * (10 - k);
            slot.y = 0;
            break;
        case 3:
            slot.x = 0;
            slot.y = 12 * (10 - k);
            break;
        default:
            slot.x = k * spacing_;
            // A selected card sits at 0 and the others at kSelectedLift; SetSelected() applies the
            // same rule.
            slot.y = slot.selected ? 0 : kSelectedLift;
            break;
    }
}

// Empties the hand but carries faceUp and selectable over, so callers may set those flags before
// the reset. Code, presence and selection return to their defaults, and the offsets are computed
// afresh.
void CCardTable::ResetHand(int position) {
    for (int k = 0; k < kHandSlots; ++k) {
        CardSlot& slot = hand_[position][k];
        const bool faceUp = slot.faceUp;
        const bool selectable = slot.selectable;
        slot = CardSlot{};
        slot.faceUp = faceUp;
        slot.selectable = selectable;
        PlaceHandSlot(position, k);
    }
}

void CCardTable::ResetPlayed(int position) {
    for (int k = 0; k < kHandSlots; ++k) {
        CardSlot& slot = played_[position][k];
        slot = CardSlot{};
        slot.faceUp = true;
        // The pile at position 3 grows the other way: slot 0 is at 140 and slot 10 at 0.
        slot.x = position == 3 ? 140 - 14 * k : 14 * k;
    }
}

void CCardTable::PutDeckBack() {
    for (int i = 0; i < kDeckSlots; ++i) {
        CardSlot& slot = deck_[i];
        slot = CardSlot{};
        // Two columns of 26 cards, in which neighbouring cards share a height: slots 0 and 1 get y
        // = 0, slot 25 gets 24, and slot 26 starts the second column at y = 0.
        slot.x = i < kDeckSlots / 2 ? 0 : 58;
        slot.y = 2 * ((i % (kDeckSlots / 2)) / 2);
        slot.present = true;
    }
}

void CCardTable::EmptyDeck() {
    for (CardSlot& slot : deck_) slot.present = false;
}

// Changes only the two flags; cards already in the hands stay as they are.
void CCardTable::PrepareHands(bool watching) {
    for (int p = 0; p < kSeatCount; ++p) {
        for (CardSlot& slot : hand_[p]) {
            slot.faceUp = p == kOwnPosition && !watching;
            slot.selectable = p == kOwnPosition;
        }
    }
}

void CCardTable::LayoutNewDeal(bool watching) {
    for (int p = 0; p < kSeatCount; ++p) {
        ResetPlayed(p);
        // Works because ResetHand() below keeps faceUp and selectable.
        for (CardSlot& slot : hand_[p]) {
            slot.faceUp = p == kOwnPosition && !watching;
            slot.selectable = p == kOwnPosition;
            slot.selected = false;
        }
        ResetHand(p);
    }
    PutDeckBack();
}

void CCardTable::LayoutEmpty() {
    for (int p = 0; p < kSeatCount; ++p) {
        ResetPlayed(p);
        for (CardSlot& slot : hand_[p]) {
            slot.faceUp = false;
            slot.selectable = p == kOwnPosition;
            slot.selected = false;
        }
        ResetHand(p);
    }
    PutDeckBack();
}

// Lists who gets each deck card. Positions count down and wrap, so from 2 the order is 2, 1, 0,
// kSeatCount - 1; adding kSeatCount - 1 before the modulo avoids a negative result. The hand slot
// rises by one whenever the round returns to the first position. An invalid start gives an empty
// list.
std::vector<DealStep> CCardTable::DealOrder(int firstPosition) {
    std::vector<DealStep> steps;
    if (!Valid(firstPosition))
        return steps;
    steps.reserve(kDeckSlots);
    int position = firstPosition;
    int counter = 0;
    for (int i = 0; i < kDeckSlots; ++i) {
        steps.push_back({i, position, counter});
        position = (position + kSeatCount - 1) % kSeatCount;
        if (position == firstPosition)
            ++counter;
    }
    return steps;
}

// Writes the codes without making the slots present, so the cards stay out of counts and lists
// until their deal step. Empty entries use up no slot, and cards beyond the last slot are dropped.
void CCardTable::PresetOwnCodes(std::span<const std::int32_t> codes) {
    int k = 0;
    for (std::int32_t code : codes) {
        if (code == rules::kNoCard)
            continue;
        if (k >= kHandSlots)
            break;
        hand_[kOwnPosition][k++].code = code;
    }
}

void CCardTable::ApplyDealStep(const DealStep& step) {
    // A step with any index out of range is ignored whole, so no card leaves the deck without
    // reaching a hand.
    if (step.deckSlot < 0 || step.deckSlot >= kDeckSlots || !Valid(step.position) ||
        step.handSlot < 0 || step.handSlot >= kHandSlots) {
        return;
    }
    deck_[step.deckSlot].present = false;
    CardSlot& slot = hand_[step.position][step.handSlot];
    slot.present = true;
    // An own slot keeps the code that PresetOwnCodes() put there.
    if (step.position != kOwnPosition)
        slot.code = kHiddenCard;
}

void CCardTable::SetPlayed(int position, int n, std::span<const std::int32_t> cards) {
    if (!Valid(position))
        return;
    ResetPlayed(position);
    // `n` only decides where the pile starts; the cards placed come from `cards`, whose empty
    // entries are skipped.
    int k = PlayedBase(position, n);
    for (std::int32_t code : cards) {
        if (code == rules::kNoCard)
            continue;
        if (k >= kHandSlots)
            break;
        played_[position][k].code = code;
        played_[position][k].present = true;
        ++k;
    }
}

void CCardTable::ClearPlayed(int position) {
    if (Valid(position))
        ResetPlayed(position);
}

void CCardTable::SetHandCodes(int position, std::span<const std::int32_t> cards) {
    if (!Valid(position))
        return;
    // Gives new codes to the slots that already hold cards, passing over gaps; presence never
    // changes. With fewer codes than cards the remaining slots keep theirs, and surplus codes are
    // dropped.
    int k = FirstPresent(position);
    if (k < 0)
        return;
    for (std::int32_t code : cards) {
        if (code == rules::kNoCard)
            continue;
        while (k < kHandSlots && !hand_[position][k].present) ++k;
        if (k >= kHandSlots)
            break;
        hand_[position][k++].code = code;
    }
}

void CCardTable::SetHandCount(int position, int n, std::span<const std::int32_t> cards) {
    if (!Valid(position))
        return;
    // Rebuilds the hand from nothing, which also drops any selection. Four cards start at slot (11
    // - 4) / 2 = 3 and fill 3 to 6; cards without a given code become kHiddenCard.
    ResetHand(position);
    n = std::clamp(n, 0, kHandSlots);
    int k = (kHandSlots - n) / 2;
    for (int i = 0; i < n; ++i, ++k) {
        CardSlot& slot = hand_[position][k];
        slot.present = true;
        slot.code = i < static_cast<int>(cards.size()) ? cards[i] : kHiddenCard;
    }
}

// Moves only codes, strongest first, while presence, offsets and selection stay with their slots;
// a selected slot may therefore hold another card afterwards. The hand must have no gaps, since
// every code between the first and last present slot takes part. The stable sort keeps cards of
// equal strength in their order.
void CCardTable::SortHand(int position) {
    if (!Valid(position))
        return;
    const int first = FirstPresent(position);
    const int last = LastPresent(position);
    if (first < 0)
        return;
    std::vector<std::int32_t> codes;
    for (int k = first; k <= last; ++k) codes.push_back(hand_[position][k].code);
    std::stable_sort(codes.begin(), codes.end(),
                     [](std::int32_t a, std::int32_t b) { return StrengthOf(a) > StrengthOf(b); });
    for (int k = first; k <= last; ++k) hand_[position][k].code = codes[k - first];
}

void CCardTable::SetHandFaceUp(int position, bool faceUp) {
    if (!Valid(position))
        return;
    for (CardSlot& slot : hand_[position]) slot.faceUp = faceUp;
}

bool CCardTable::IsHandRevealed(int position) const {
    const int first = FirstPresent(position);
    // The first card speaks for the row, as SetHandFaceUp() turns all slots together. An invalid
    // position gives -1, so hand_ is not indexed with it.
    return first >= 0 && hand_[position][first].faceUp;
}

int CCardTable::HandCount(int position) const {
    const SlotRow& row = Hand(position);
    return static_cast<int>(
        std::count_if(row.begin(), row.end(), [](const CardSlot& s) { return s.present; }));
}

int CCardTable::FirstPresent(int position) const {
    const SlotRow& row = Hand(position);
    for (int k = 0; k < kHandSlots; ++k) {
        if (row[k].present)
            return k;
    }
    return -1;
}

int CCardTable::LastPresent(int position) const {
    const SlotRow& row = Hand(position);
    for (int k = kHandSlots - 1; k >= 0; --k) {
        if (row[k].present)
            return k;
    }
    return -1;
}

// Codes come in slot order and can include kHiddenCard for hands whose faces are unknown.
std::vector<std::int32_t> CCardTable::HandCodes(int position) const {
    std::vector<std::int32_t> codes;
    for (const CardSlot& slot : Hand(position)) {
        if (slot.present)
            codes.push_back(slot.code);
    }
    return codes;
}

CardList CCardTable::HandList(int position) const {
    return ToCardList(HandCodes(position));
}

std::vector<std::int32_t> CCardTable::PlayedCodes(int position) const {
    std::vector<std::int32_t> codes;
    for (const CardSlot& slot : Played(position)) {
        if (slot.present)
            codes.push_back(slot.code);
    }
    return codes;
}

// Does not check that the slot holds a card; AnySelected() and SelectedCodes() filter on presence
// instead.
void CCardTable::SetSelected(int k, bool selected) {
    if (k < 0 || k >= kHandSlots)
        return;
    CardSlot& slot = hand_[kOwnPosition][k];
    slot.selected = selected;
    slot.y = selected ? 0 : kSelectedLift;
}

void CCardTable::UnselectAll() {
    for (int k = 0; k < kHandSlots; ++k) SetSelected(k, false);
}

void CCardTable::SelectAll() {
    // Passing `present` as the new state also unselects the empty slots.
    for (int k = 0; k < kHandSlots; ++k) SetSelected(k, hand_[kOwnPosition][k].present);
}

bool CCardTable::AnySelected() const {
    const SlotRow& row = hand_[kOwnPosition];
    return std::any_of(row.begin(), row.end(),
                       [](const CardSlot& s) { return s.present && s.selected; });
}

std::vector<std::int32_t> CCardTable::SelectedCodes() const {
    std::vector<std::int32_t> codes;
    for (const CardSlot& slot : hand_[kOwnPosition]) {
        if (slot.present && slot.selected)
            codes.push_back(slot.code);
    }
    return codes;
}

CardList CCardTable::SelectedList() const {
    return ToCardList(SelectedCodes());
}

}  // namespace kelt::table
