// The table state itself and what both halves share: events out, controls, positions, the
// turn change and the play phase.
#include "table/table_model.h"

#include <utility>

#include "table/play_rules.h"

namespace kelt::table {

// The model keeps references to all three objects, so they must outlive it. Construction emits
// nothing; the sink first hears from the model when a later call changes something.
CTableModel::CTableModel(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status)
    : sink_(sink), requests_(requests), status_(status) {}

// Delivery is synchronous: the sink runs inside this call, before the model's next statement.
// State that a handler may read back has to be written before the event goes out.
void CTableModel::Emit(TableEvent event) {
    sink_.OnTableEvent(event);
}

void CTableModel::Sound(int id, bool wait) {
    Emit(TableEvent::Of(TableEventKind::PlaySound).WithId(id).WithFlag(wait));
}

void CTableModel::SoundDirect(int id) {
    Emit(TableEvent::Of(TableEventKind::PlaySound).WithId(id).WithValue(kDirectSound));
}

void CTableModel::Redraw(RedrawTarget target, int position) {
    // A chair outside 0..4 has no position: nothing of it is on the screen.
    const bool needsPosition = target != RedrawTarget::Whole && target != RedrawTarget::InfoBox &&
                               target != RedrawTarget::Deck;
    // Callers may pass PositionOf of an unknown chair unchecked: its -1 ends here instead of
    // reaching the view. Deck is exempt because its position is a deck slot, which may lie above
    // the seat range.
    if (needsPosition && (position < 0 || position >= kSeatCount))
        return;
    Emit(TableEvent::Of(TableEventKind::Redraw).WithPosition(position).WithTarget(target));
}

void CTableModel::StartTimer(int id, int ms) {
    Emit(TableEvent::Of(TableEventKind::StartTimer).WithId(id).WithValue(ms));
}

void CTableModel::StopTimer(int id) {
    Emit(TableEvent::Of(TableEventKind::StopTimer).WithId(id));
}

// The member pointer picks which flag to compare and store, so one routine serves several buttons.
// Only a change of `shown` produces an event; a call that differs in `enabled` alone is dropped,
// which is why the play button has SetPlayButtonEnabled.
void CTableModel::SetControl(bool TableControls::*field, int id, bool shown, bool enabled) {
    if (controls_.*field == shown)
        return;
    controls_.*field = shown;
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(id)
             .WithValue(enabled ? 1 : 0)
             .WithFlag(shown));
}

// With the button hidden, only the flag is stored and no event goes out. ShowPlayControls works
// the flag out afresh when it next shows the button.
void CTableModel::SetPlayButtonEnabled(bool enabled) {
    if (controls_.playEnabled == enabled)
        return;
    controls_.playEnabled = enabled;
    if (controls_.playShown) {
        Emit(TableEvent::Of(TableEventKind::Control)
                 .WithId(kPlayButton)
                 .WithValue(enabled)
                 .WithFlag(true));
    }
}

// Only the reference chair changes. Seats and cards are stored by position and are not moved, so
// anything laid out for another own chair keeps its old place until it is filled again.
void CTableModel::SetIdentity(int ownChair, bool watching) {
    ownChair_ = ownChair;
    watching_ = watching;
}

int CTableModel::PositionOf(int chair) const {
    return ChairToPosition(ownChair_, chair);
}

int CTableModel::ChairAt(int position) const {
    return PositionToChair(ownChair_, position);
}

void CTableModel::SetExitRequestsLeft(int left) {
    exitRequestsLeft_ = left;
    Emit(TableEvent::Of(TableEventKind::ExitRequestsLeft).WithValue(left));
}

// Unlike SetControl, this sends both events even if visibility stays the same, because the enabled
// states depend on the selection and on leading_ and are recomputed here. The quiet check is used
// so that showing the buttons cannot beep. For a watcher `shown` is false whatever the caller
// asks.
void CTableModel::ShowPlayControls(bool show) {
    const bool shown = show && !watching_;
    controls_.playShown = shown;
    controls_.playEnabled = shown && IsValidPlayQuiet();
    controls_.passEnabled = shown && CanPass();
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPlayButton)
             .WithValue(controls_.playEnabled ? 1 : 0)
             .WithFlag(shown));
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPassButton)
             .WithValue(controls_.passEnabled ? 1 : 0)
             .WithFlag(shown));
    // The auto-play timer is one-shot, so it is armed again whenever the controls appear; this
    // carries automatic play from one own turn to the next.
    if (shown && autoPlayOn_)
        StartTimer(kAutoPlayTimer, 1000);
}

void CTableModel::ShowQuickSelect(bool show) {
    if (controls_.quickSelectShown == show)
        return;
    controls_.quickSelectShown = show;
    for (int i = 0; i < 4; ++i) {
        Emit(TableEvent::Of(TableEventKind::Control).WithId(kQuickSelectFirst + i).WithFlag(show));
    }
}

void CTableModel::HideAutoPlayButtons() {
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
}

void CTableModel::Reset(bool switchServerAutoPlayOff) {
    // Running this first clears the own seat's flag, so the loop below sends icon events only for
    // other seats still on auto-play.
    SwitchAutoPlayOff(switchServerAutoPlayOff);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = seats_.MutableSeat(p);
        if (seat->autoPlay) {
            seat->autoPlay = false;
            Emit(
                TableEvent::Of(TableEventKind::AutoPlayIcon).WithChair(ChairAt(p)).WithFlag(false));
        }
    }
    // The turn clock repeats until stopped, and dealRunning_ tells whether it is running, so the
    // flag must be read before it is cleared.
    if (dealRunning_)
        StopTimer(kTurnClockTimer);
    dealRunning_ = false;
    seats_.MutableClock().running = false;
    cardsOnTable_ = false;
    StopTimer(kSilentNeighbourTimer);
    StopTimer(kAutoPassTimer);
    autoPassPending_ = false;
    // The black-five wait must not begin a play phase on a table that is gone, nor may a
    // question still open answer for it.
    StopTimer(kDecisionWaitTimer);
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
    awaitingBlackFive_ = false;
    ShowPlayControls(false);
    ShowQuickSelect(false);
    // SwitchAutoPlayOff above has shown the "on" button again, so hiding both buttons has to come
    // after it.
    HideAutoPlayButtons();
    quickToggles_.fill(false);
    // Only the play bit is taken out; the other state flags keep their values.
    status_.SetValue(IRoundStatus::kStateFlags,
                     status_.Value(IRoundStatus::kStateFlags) & ~IRoundStatus::kPlayBit);
    Emit(TableEvent::Of(TableEventKind::TableReset));
}

// Does nothing while a deal runs, so a result box closed after the next deal has begun cannot wipe
// the new cards.
void CTableModel::ClearTable() {
    if (dealRunning_)
        return;
    cards_.LayoutEmpty();
    marks_.NewDeal();
    seats_.ClearClock();
    seats_.ClearFlags();
    // Must follow ClearFlags: seats that reported ready after the deal ended get both ready flags
    // back, the others stay cleared.
    for (int p = 0; p < kSeatCount; ++p) {
        if (readySinceDealEnd_[p]) {
            SeatRecord* seat = seats_.MutableSeat(p);
            seat->ready = true;
            seat->readyMark = true;
        }
    }
    if (!watching_) {
        if (noStartButton_) {
            showWait_ = true;
        } else {
            SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    Emit(TableEvent::Of(TableEventKind::TableCleared));
    Redraw(RedrawTarget::Whole);
}

// Only bombs and triples have a sound of their own; any other class of cards, including one the
// rules do not recognise, gets the ordinary play sound.
int CTableModel::PlaySound(std::span<const std::int32_t> cards) const {
    switch (ClassifyCards(ToCardList(cards))) {
        case rules::PT_BOMB:
            return kSoundBomb;
        case rules::PT_TRIPLE:
            return kSoundTriple;
        default:
            return kSoundPlay;
    }
}

// Moves the clock to the next chair with a full turn time. A negative fromPosition means there is
// no old clock to erase, as when OnPass has already erased its own. The own controls are not
// touched here; BeginOwnTurn shows them.
void CTableModel::TurnChange(int fromPosition, int nextChair, bool leading) {
    if (fromPosition >= 0)
        Redraw(RedrawTarget::EraseClock, fromPosition);
    TurnClock& clock = seats_.MutableClock();
    clock.position = PositionOf(nextChair);
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime);
    clock.visible = true;
    // CanPass reads this flag, so it must be current before ShowPlayControls decides whether the
    // pass button is enabled.
    leading_ = leading;
    NoteTurn(clock.position, leading);
    Emit(TableEvent::Of(TableEventKind::TurnChanged)
             .WithPosition(clock.position)
             .WithChair(nextChair)
             .WithFlag(leading));
}

// Relies on TurnChange having run: both the pass button and the event's flag come from the
// leading_ value it stored.
void CTableModel::BeginOwnTurn() {
    if (watching_)
        return;
    ShowPlayControls(true);
    Emit(TableEvent::Of(TableEventKind::OwnTurn).WithPosition(kOwnPosition).WithFlag(leading_));
}

void CTableModel::LayOutHand(int position, int n, std::span<const std::int32_t> codes) {
    cards_.SetHandCount(position, n, codes);
    cards_.SortHand(position);
    // The codes are read back after the sort, so the event carries the order on the table, not the
    // order of the argument.
    Emit(TableEvent::Of(TableEventKind::HandLaidOut)
             .WithPosition(position)
             .WithCards(cards_.HandCodes(position)));
    Redraw(RedrawTarget::Hand, position);
    Redraw(RedrawTarget::Plate, position);
}

// Has no guard against repetition: a second call would sound and report again. CheckBlackFive
// filters repeats for played cards, and AnswerBlackFive gets here once per question.
void CTableModel::MarkBlackFive(int position) {
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->blackFive = true;
    seat->bankerSide = true;
    sideFlags_[position] = true;
    Redraw(RedrawTarget::Plate, position);
    Sound(kSoundBlackFive);
    Emit(TableEvent::Of(TableEventKind::BlackFiveShown)
             .WithPosition(position)
             .WithChair(ChairAt(position)));
}

// Playing the black five reveals its holder's side. Someone who showed it earlier already has
// blackFive set, so playing the card later changes and announces nothing.
void CTableModel::CheckBlackFive(int position, std::span<const std::int32_t> codes) {
    const SeatRecord& seat = seats_.Seat(position);
    if (position < 0 || seat.blackFive || !ContainsCard(codes, rules::kBlackFive))
        return;
    MarkBlackFive(position);
}

// Common to players and watchers: the phase flag is set first, so a handler of the PlayPhase event
// already sees it. The part that concerns only a player follows in BeginPlayPhase.
void CTableModel::StartPlayPhase(bool withSound) {
    playPhase_ = true;
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
    if (withSound)
        Sound(kSoundPlayPhase);
    Emit(TableEvent::Of(TableEventKind::PlayPhase).WithFlag(true));
    BeginPlayPhase();
}

void CTableModel::BeginPlayPhase() {
    if (watching_)
        return;
    status_.SetValue(IRoundStatus::kStateFlags, IRoundStatus::kPlayBit);
    // Each play phase starts with auto-play off both here and on the server, whatever the previous
    // deal left behind.
    SwitchAutoPlayOff(true);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
}

// May be called with auto-play already off: the buttons, flags and timer end in the same state,
// and wasOn, read before the flag is cleared, holds back the AutoPlay event when nothing changed.
void CTableModel::SwitchAutoPlayOff(bool sendRequest) {
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
    const bool wasOn = autoPlayOn_;
    autoPlayOn_ = false;
    seats_.MutableSeat(kOwnPosition)->autoPlay = false;
    StopTimer(kAutoPlayTimer);
    // Not tied to wasOn: the server is told even if the local switch was already off, so that both
    // sides agree.
    if (sendRequest && !watching_)
        requests_.SetAutoPlay(false);
    if (wasOn)
        Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(false));
    Redraw(RedrawTarget::Whole);
}

}  // namespace kelt::table
