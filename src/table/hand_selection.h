#pragma once

#include <vector>

#include "table/card_table.h"

namespace kelt::table {

// Quick-select buttons 1068..1071: cards whose rank occurs once, twice, three times, and bombs
// (four of a rank, or the three 2s).
enum class QuickSelectKind { Singles = 0, Pairs = 1, Triples = 2, Bombs = 3 };

// Own hand slots that a quick-select button picks.
std::vector<int> QuickSelectSlots(const CCardTable& cards, QuickSelectKind kind);

// The mouse sweep over the own hand. A sweep toggles every card it enters; moving back against
// the sweep's direction takes the last toggled card back instead.
class CHandSelection {
public:
    static constexpr int kCardWidth = 71;
    static constexpr int kCardHeight = 96;

    // The topmost present, selectable own slot under the point (relative to the hand area).
    static int HitTest(const CCardTable& cards, int x, int y);

    // Left button down on `slot` (the hit slot, or -1). Returns true when a card was toggled.
    bool Press(CCardTable& cards, int slot, int x);
    // Move with the left button held over `slot`. Returns true when a card was toggled.
    bool Drag(CCardTable& cards, int slot, int x);
    void Forget() { lastSlot_ = -1; }
    int LastSlot() const { return lastSlot_; }

private:
    int lastSlot_ = -1;
    int lastX_ = 0;
    bool dragStart_ = false;
    bool leftward_ = false;
};

}  // namespace kelt::table
