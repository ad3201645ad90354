/*
 * Picks own-hand slots by how often their rank occurs, and turns a mouse sweep into selection
 * changes. The slot found by HitTest goes to Press and then to Drag; Press records the slot, its x
 * and a fresh start, from which Drag judges direction. The selection itself lives in the card
 * table.
 */
#include "table/hand_selection.h"

#include <array>

#include "table/play_rules.h"

namespace kelt::table {

namespace {
constexpr int kRankTwo = 12;
}

std::vector<int> QuickSelectSlots(const CCardTable& cards, QuickSelectKind kind) {
    const SlotRow& hand = cards.Hand(kOwnPosition);
    std::array<int, 14> count{};
    for (const CardSlot& slot : hand) {
        if (slot.present)
            ++count[RankOfCard(slot.code)];
    }
    std::vector<int> slots;
    for (int k = 0; k < kHandSlots; ++k) {
        if (!hand[k].present)
            continue;
        const int rank = RankOfCard(hand[k].code);
        if (rank == 0)
            continue;
        const int n = count[rank];
        bool take = false;
        switch (kind) {
            case QuickSelectKind::Singles:
                take = n == 1;
                break;
            case QuickSelectKind::Pairs:
                take = n == 2;
                break;
            case QuickSelectKind::Triples:
                take = n == 3;
                break;
            case QuickSelectKind::Bombs:
                // Three 2s count as a bomb as well as a triple, so both kinds pick them.
                take = n >= 4 || (rank == kRankTwo && n == 3);
                break;
        }
        if (take)
            slots.push_back(k);
    }
    return slots;
}

int CHandSelection::HitTest(const CCardTable& cards, int x, int y) {
    const SlotRow& hand = cards.Hand(kOwnPosition);
    // Neighbouring cards overlap, so the scan runs from the highest slot down and the upper card
    // wins.
    for (int k = kHandSlots - 1; k >= 0; --k) {
        const CardSlot& slot = hand[k];
        if (!slot.present || !slot.selectable)
            continue;
        if (x >= slot.x && x < slot.x + kCardWidth && y >= slot.y && y < slot.y + kCardHeight) {
            return k;
        }
    }
    return -1;
}

bool CHandSelection::Press(CCardTable& cards, int slot, int x) {
    if (slot < 0) {
        lastSlot_ = -1;
        return false;
    }
    lastX_ = x;
    lastSlot_ = slot;
    dragStart_ = true;
    cards.ToggleSelected(slot);
    return true;
}

bool CHandSelection::Drag(CCardTable& cards, int slot, int x) {
    if (slot < 0) {
        lastSlot_ = -1;
        return false;
    }
    if (slot == lastSlot_)
        return false;
    if (dragStart_) {
        // The first move after a press sets the direction, so it never counts as moving back.
        leftward_ = x <= lastX_;
        dragStart_ = false;
    }
    const bool against = leftward_ ? x > lastX_ : x < lastX_;
    const SlotRow& hand = cards.Hand(kOwnPosition);
    // With slots 3 and 4 unselected, press 3 at x 50, drag to 4 at 66, then back to 3 at 60: 60 <
    // 66 runs against the sweep, so 4 is dropped and 3 stays selected.
    if (against && lastSlot_ >= 0 && hand[lastSlot_].selected) {
        cards.ToggleSelected(lastSlot_);
    } else {
        cards.ToggleSelected(slot);
    }
    lastX_ = x;
    lastSlot_ = slot;
    return true;
}

}  // namespace kelt::table
