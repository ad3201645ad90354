#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "table/card_slot.h"
#include "table/seat_position.h"

namespace kelt::table {

// One step of dealing: deck slot `deckSlot` leaves the deck and becomes hand slot `handSlot`
// at `position`.
struct DealStep {
    int deckSlot = 0;
    int position = 0;
    int handSlot = 0;
};

// The card slots of the table: each position's hand and played pile, and the deck that lies in
// the middle while dealing. Offsets are those the view paints at; the model keeps them so that
// selection (a selected own card stands higher) and hit tests agree with the picture.
class CCardTable {
public:
    static constexpr int kNarrowSpacing = 15;
    static constexpr int kWideSpacing = 20;
    static constexpr int kSelectedLift = 14;

    CCardTable();

    // A position outside 0..4 reads as an empty row and is ignored by every change.
    const SlotRow& Hand(int position) const;
    const SlotRow& Played(int position) const;
    const std::array<CardSlot, kDeckSlots>& Deck() const { return deck_; }
    int CardSpacing() const { return spacing_; }

    // Own hand x offsets follow the spacing at once (the view animates a change itself).
    void SetCardSpacing(int spacing);

    // Fresh layout for a deal: empty piles face up, empty hands (the own hand selectable and,
    // unless watching, face up), the full deck.
    void LayoutNewDeal(bool watching);
    // Table between deals: piles and hands empty, all 52 cards in the deck.
    void LayoutEmpty();
    void PutDeckBack();
    void EmptyDeck();
    // Hand attributes of a deal in progress (used when the table is rebuilt from a status).
    void PrepareHands(bool watching);

    // The deal order for 52 cards from `firstPosition` round the table counter-clockwise.
    static std::vector<DealStep> DealOrder(int firstPosition);
    // Moves one card from the deck into a hand. Own slots keep their preset codes; other hands
    // get face-down cards.
    void ApplyDealStep(const DealStep& step);
    // The own hand's codes, written before dealing so that dealt slots show their faces.
    void PresetOwnCodes(std::span<const std::int32_t> codes);

    void SetPlayed(int position, int n, std::span<const std::int32_t> cards);
    void ClearPlayed(int position);
    void SetHandCodes(int position, std::span<const std::int32_t> cards);
    void SetHandCount(int position, int n, std::span<const std::int32_t> cards);
    void SortHand(int position);
    void SetHandFaceUp(int position, bool faceUp);
    bool IsHandRevealed(int position) const;

    int HandCount(int position) const;
    int FirstPresent(int position) const;  // -1 when the hand is empty
    int LastPresent(int position) const;
    std::vector<std::int32_t> HandCodes(int position) const;  // present codes, slot order
    CardList HandList(int position) const;                    // the same in an 11-entry list
    std::vector<std::int32_t> PlayedCodes(int position) const;

    // Own hand selection.
    void SetSelected(int slot, bool selected);
    void ToggleSelected(int slot) { SetSelected(slot, !hand_[kOwnPosition][slot].selected); }
    void UnselectAll();
    void SelectAll();
    bool AnySelected() const;
    std::vector<std::int32_t> SelectedCodes() const;
    CardList SelectedList() const;

private:
    static bool Valid(int position) { return position >= 0 && position < kSeatCount; }
    void ResetHand(int position);
    void ResetPlayed(int position);
    void PlaceHandSlot(int position, int slot);

    std::array<SlotRow, kSeatCount> hand_{};
    std::array<SlotRow, kSeatCount> played_{};
    std::array<CardSlot, kDeckSlots> deck_{};
    int spacing_ = kNarrowSpacing;
};

}  // namespace kelt::table
