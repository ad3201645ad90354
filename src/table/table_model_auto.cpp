// The turn clock and its timeouts, auto-play and the automatic pass.
#include "table/beating_play.h"
#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

// The turn clock's timer is left running from tick to tick, while the others are stopped when they
// are handled. Those also check the state again, since a play, a pass or a reset may have come
// between start and tick.
void CTableModel::OnTimer(int id) {
    switch (id) {
        case kTurnClockTimer:
            OnTurnClockTick();
            break;
        case kSilentNeighbourTimer:
            OnSilentNeighbourTimer();
            break;
        case kAutoPassTimer:
            // OnPass clears this flag, so a tick that arrives after the user has passed by hand is
            // dropped.
            if (!autoPassPending_)
                break;
            StopTimer(kAutoPassTimer);
            autoPassPending_ = false;
            if (dealRunning_)
                OnPass();
            break;
        case kAutoPlayTimer:
            StopTimer(kAutoPlayTimer);
            if (autoPlayOn_)
                AutoPlayStep();
            break;
        case kDecisionWaitTimer:
            StopTimer(kDecisionWaitTimer);
            if (!dealRunning_)
                break;  // the table was reset meanwhile
            SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
            if (!playPhase_)
                StartPlayPhase(false);
            break;
        default:
            break;
    }
}

// Counts down to 0 and then returns early, so one countdown causes one timeout. Warning sounds
// cover the last seconds of the own turn: 8 to 7 is silent, 7 to 6 plays kSoundClockBase + 6, and
// 1 to 0 plays kSoundClockBase + 0 before the timeout runs.
void CTableModel::OnTurnClockTick() {
    TurnClock& clock = seats_.MutableClock();
    if (offline_ || !clock.running || clock.secondsLeft <= 0)
        return;
    --clock.secondsLeft;
    Redraw(RedrawTarget::Clock, clock.position);
    if (clock.warnings && clock.secondsLeft < 7 && clock.position == kOwnPosition) {
        Sound(kSoundClockBase + clock.secondsLeft);
    }
    if (clock.secondsLeft == 0)
        OnTurnTimeout();
}

// This client answers for two positions: its own, at once, and position 0, the next chair after
// its own, after a further 5 seconds. Timeouts elsewhere are left alone.
void CTableModel::OnTurnTimeout() {
    if (watching_ || offline_ || !dealRunning_)
        return;
    const int position = seats_.Clock().position;
    if (position == 0) {
        StartTimer(kSilentNeighbourTimer, 5000);
        return;
    }
    if (position != kOwnPosition)
        return;
    if (leading_) {
        SelectWeakest();
        OnPlay();
    } else {
        OnPass();
    }
    if (status_.Value(IRoundStatus::kAutoPlayAfterTimeouts) != 0 && !watching_) {
        ++timeoutCount_;
        // Testing for exactly 2 switches auto-play on at the second timeout; a higher count does
        // not switch it on again after the user has turned it off. OnGameStart sets the count back
        // to 0.
        if (timeoutCount_ == 2) {
            BeginPlayPhase();
            SwitchAutoPlayOn(true);
        }
    }
}

void CTableModel::OnSilentNeighbourTimer() {
    StopTimer(kSilentNeighbourTimer);
    const TurnClock& clock = seats_.Clock();
    // Acts only if the turn still stands at position 0 with its time used up. Only requests are
    // sent here; the table changes when the server reports the play or pass.
    if (!dealRunning_ || watching_ || clock.position != 0 || clock.secondsLeft != 0)
        return;
    const int chair = NextChair(ownChair_);
    Emit(TableEvent::Of(TableEventKind::ActForChair).WithChair(chair).WithFlag(leading_));
    if (leading_) {
        requests_.PlayForChair(chair);
    } else {
        requests_.PassForChair(chair);
    }
}

bool CTableModel::FindBeatingPlay(std::vector<std::int32_t>& codes) {
    // The search is judged by IsValidPlay, which looks at the current selection, so EmitSelection
    // afterwards reports whatever selection the search leaves behind, found or not.
    const bool found = kelt::table::FindBeatingPlay(
        cards_, lastPlay_, [this] { return IsValidPlay(); }, codes);
    EmitSelection();
    return found;
}

void CTableModel::AutoPlayStep() {
    if (seats_.Clock().position != kOwnPosition ||
        (status_.Value(IRoundStatus::kStateFlags) & IRoundStatus::kPlayBit) == 0) {
        return;
    }
    // The whole hand is tried first, as that play would end it. After that come the weakest cards
    // when leading, a pass behind the own side, a beating play, and finally a pass.
    cards_.SelectAll();
    if (IsValidPlay()) {
        EmitSelection();
        OnPlay();
        return;
    }
    cards_.UnselectAll();
    if (leading_) {
        SelectWeakest();
        OnPlay();
        return;
    }
    // The check for lastPlayer_ >= 0 also guards the index, since -1 means nobody has played. With
    // equal flags and noPartner_ false the turn is passed; with noPartner_ true the equal flags
    // count for nothing and the search below runs.
    const bool lastBySameSide =
        lastPlayer_ >= 0 && sideFlags_[kOwnPosition] == sideFlags_[lastPlayer_];
    if (lastBySameSide && !noPartner_) {
        EmitSelection();
        OnPass();
        return;
    }
    std::vector<std::int32_t> codes;
    if (FindBeatingPlay(codes)) {
        SelectCodes(codes);
        if (IsValidPlay()) {
            OnPlay();
            return;
        }
    }
    cards_.UnselectAll();
    EmitSelection();
    OnPass();
}

// Does nothing for an empty hand or one that might beat the last play. Otherwise the pass follows
// in 2 seconds through OnTimer, unless OnPass comes first and cancels it. It reads lastPlay_, so
// callers must update that before calling.
void CTableModel::CheckAutoPass() {
    const CardList hand = cards_.HandList(kOwnPosition);
    if (CardCount(hand) == 0 || !HandCannotBeat(hand, lastPlay_))
        return;
    StartTimer(kAutoPassTimer, 2000);
    autoPassPending_ = true;
}

}  // namespace kelt::table
