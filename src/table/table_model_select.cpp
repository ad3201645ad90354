// Picking cards from the own hand and the play check.
#include <algorithm>

#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

// Changes nothing and makes no sound, unlike IsValidPlay, so it can be called just to ask.
bool CTableModel::IsValidPlayQuiet() const {
    return CurrentPlayBlock() == PlayBlock::None;
}

// The turn is tested before the play phase, so the "not yet" sound is heard only when the clock
// stands at the own seat.
bool CTableModel::IsValidPlay() {
    if (seats_.Clock().position != kOwnPosition)
        return false;
    if (!playPhase_) {
        Sound(kSoundNotYet);
        return false;
    }
    return IsValidPlayQuiet();
}

PlayBlock CTableModel::CurrentPlayBlock() const {
    PlayCheck check;
    check.ownTurn = seats_.Clock().position == kOwnPosition;
    check.playPhase = playPhase_;
    check.leading = leading_;
    check.selection = cards_.SelectedList();
    check.lastPlay = lastPlay_;
    return CheckPlay(check);
}

// A watcher may pick cards only when offline_ is set. If Press reports no change, there is no
// sound, event or redraw.
void CTableModel::OnLButtonDown(bool inHand, int x, int y) {
    if (!inHand || (watching_ && !offline_))
        return;
    const int slot = CHandSelection::HitTest(cards_, x, y);
    if (!selection_.Press(cards_, slot, x))
        return;
    Sound(kSoundClick);
    EmitSelection();
    Redraw(RedrawTarget::Hand, kOwnPosition);
    SetPlayButtonEnabled(IsValidPlay());
}

CursorChoice CTableModel::OnMouseMove(bool inHand, int x, int y, bool leftHeld) {
    if (!inHand)
        return CursorChoice::Arrow;
    const int slot = CHandSelection::HitTest(cards_, x, y);
    // Between cards the selection helper is told to forget its state, so a drag does not carry on
    // from the card last touched.
    if (slot < 0) {
        selection_.Forget();
        return CursorChoice::Arrow;
    }
    if (watching_ && !offline_)
        return CursorChoice::Hand;
    if (leftHeld && selection_.Drag(cards_, slot, x)) {
        Sound(kSoundClick);
        EmitSelection();
        Redraw(RedrawTarget::Hand, kOwnPosition);
    }
    SetPlayButtonEnabled(IsValidPlay());
    return CursorChoice::Hand;
}

// On a card this plays the selection, but only while the play button is shown and enabled.
// Anywhere else it drops the selection.
void CTableModel::OnRButtonDown(bool inHand, int x, int y) {
    const int slot = inHand ? CHandSelection::HitTest(cards_, x, y) : -1;
    if (slot < 0) {
        ClearSelection();
        return;
    }
    if (controls_.playShown && controls_.playEnabled)
        OnPlay();
}

void CTableModel::ClearSelection() {
    if (cards_.AnySelected()) {
        Sound(kSoundClick);
        cards_.UnselectAll();
        EmitSelection();
        Redraw(RedrawTarget::Hand, kOwnPosition);
        SetPlayButtonEnabled(false);
    }
    // Done even when nothing was selected; a toggle left on would make the next quick-select press
    // clear instead of select.
    quickToggles_.fill(false);
}

// Each kind works as a toggle. The first press of kind 1 finds its toggle off, selects its slots
// and switches the others off; a second press finds it on and leaves everything unselected.
void CTableModel::OnQuickSelect(QuickSelectKind kind) {
    const int index = static_cast<int>(kind);
    if (index < 0 || index >= 4)
        return;
    Sound(kSoundClick);
    cards_.UnselectAll();
    if (!quickToggles_[index]) {
        for (int slot : QuickSelectSlots(cards_, kind)) cards_.SetSelected(slot, true);
        for (int i = 0; i < 4; ++i) {
            if (i != index)
                quickToggles_[i] = false;
        }
    }
    EmitSelection();
    Redraw(RedrawTarget::Hand, kOwnPosition);
    // Flipped only here, because the branch above needs the old value.
    quickToggles_[index] = !quickToggles_[index];
    SetPlayButtonEnabled(IsValidPlay());
}

void CTableModel::SelectWeakest() {
    cards_.UnselectAll();
    const int last = cards_.LastPresent(kOwnPosition);
    if (last >= 0)
        cards_.SetSelected(last, true);
    EmitSelection();
}

// Each wanted code is used up by the first slot that matches it. With codes {7} and a hand holding
// 7 twice, only the first 7 is selected. Codes that are not in the hand are ignored.
void CTableModel::SelectCodes(std::span<const std::int32_t> codes) {
    cards_.UnselectAll();
    std::vector<std::int32_t> wanted(codes.begin(), codes.end());
    const SlotRow& hand = cards_.Hand(kOwnPosition);
    for (int k = 0; k < kHandSlots; ++k) {
        if (!hand[k].present)
            continue;
        auto it = std::find(wanted.begin(), wanted.end(), hand[k].code);
        if (it == wanted.end())
            continue;
        wanted.erase(it);
        cards_.SetSelected(k, true);
    }
    EmitSelection();
}

void CTableModel::EmitSelection() {
    Emit(TableEvent::Of(TableEventKind::Selection).WithCards(cards_.SelectedCodes()));
}

}  // namespace kelt::table
