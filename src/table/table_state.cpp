/*
 * Holds the table's picture of the deal and turns each change to it into events for the sink, so
 * drawing, sounds and timers are requested here and carried out elsewhere. A turn passes through
 * TurnChange, which moves the clock and sets the lead, and then BeginOwnTurn, which opens the
 * buttons from that state. The Note methods keep the pass marks, the card counter and the hint in
 * step with the cards and redraw the positions affected. Positions are counted from the own chair,
 * so SetIdentity has to come before chairs are converted. Requests to the server block until
 * answered.
 */
#include "table/table_state.h"

#include <algorithm>
#include <utility>

#include "table/beating_play.h"
#include "table/play_rules.h"

namespace kelt::table {

// The three references are kept, not copied, so sink, requests and status must outlive this
// object.
CTableState::CTableState(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status)
    : sink_(sink), requests_(requests), status_(status) {}

void CTableState::Emit(TableEvent event) {
    sink_.OnTableEvent(event);
}

void CTableState::Sound(int id, bool wait) {
    Emit(TableEvent::Of(TableEventKind::PlaySound).WithId(id).WithFlag(wait));
}

void CTableState::SoundDirect(int id) {
    Emit(TableEvent::Of(TableEventKind::PlaySound).WithId(id).WithValue(kDirectSound));
}

void CTableState::Redraw(RedrawTarget target, int position) {
    // A chair outside 0..4 has no position: nothing of it is on the screen.
    const bool needsPosition = target != RedrawTarget::Whole && target != RedrawTarget::InfoBox &&
                               target != RedrawTarget::Deck;
    if (needsPosition && (position < 0 || position >= kSeatCount))
        return;
    Emit(TableEvent::Of(TableEventKind::Redraw).WithPosition(position).WithTarget(target));
}

void CTableState::StartTimer(int id, int ms) {
    Emit(TableEvent::Of(TableEventKind::StartTimer).WithId(id).WithValue(ms));
}

void CTableState::StopTimer(int id) {
    Emit(TableEvent::Of(TableEventKind::StopTimer).WithId(id));
}

// The field pointer picks which flag to compare and store. An event goes out only when visibility
// changes; the enabled value merely travels with it, so a call that changes enabling alone has no
// effect.
void CTableState::SetControl(bool TableControls::*field, int id, bool shown, bool enabled) {
    if (controls.*field == shown)
        return;
    controls.*field = shown;
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(id)
             .WithValue(enabled ? 1 : 0)
             .WithFlag(shown));
}

// The flag is stored even while the button is hidden, but the event waits for a shown button,
// since sending it with the flag true would make the button appear.
void CTableState::SetPlayButtonEnabled(bool enabled) {
    if (controls.playEnabled == enabled)
        return;
    controls.playEnabled = enabled;
    if (controls.playShown) {
        Emit(TableEvent::Of(TableEventKind::Control)
                 .WithId(kPlayButton)
                 .WithValue(enabled)
                 .WithFlag(true));
    }
}

void CTableState::SetIdentity(int chair, bool watcher) {
    ownChair = chair;
    watching = watcher;
}

int CTableState::PositionOf(int chair) const {
    return ChairToPosition(ownChair, chair);
}

int CTableState::ChairAt(int position) const {
    return PositionToChair(ownChair, position);
}

void CTableState::SetExitRequestsLeft(int left) {
    exitRequestsLeft = left;
    Emit(TableEvent::Of(TableEventKind::ExitRequestsLeft).WithValue(left));
}

// Works out both buttons anew and sends both events even if nothing changed, because enabling
// depends on the selection, the clock and the lead at this moment. Set those first. For a watcher
// the result is always hidden and disabled.
void CTableState::ShowPlayControls(bool show) {
    const bool shown = show && !watching;
    controls.playShown = shown;
    controls.playEnabled = shown && IsValidPlayQuiet();
    controls.passEnabled = shown && CanPass();
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPlayButton)
             .WithValue(controls.playEnabled ? 1 : 0)
             .WithFlag(shown));
    Emit(TableEvent::Of(TableEventKind::Control)
             .WithId(kPassButton)
             .WithValue(controls.passEnabled ? 1 : 0)
             .WithFlag(shown));
    // With auto-play on, opening the controls is what sets the automatic move going, one second
    // later.
    if (shown && autoPlayOn)
        StartTimer(kAutoPlayTimer, 1000);
}

// One flag stands for all four buttons, whose ids run from kQuickSelectFirst to kQuickSelectFirst
// + 3.
void CTableState::ShowQuickSelect(bool show) {
    if (controls.quickSelectShown == show)
        return;
    controls.quickSelectShown = show;
    for (int i = 0; i < 4; ++i) {
        Emit(TableEvent::Of(TableEventKind::Control).WithId(kQuickSelectFirst + i).WithFlag(show));
    }
}

void CTableState::HideAutoPlayButtons() {
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
}

void CTableState::Reset(bool switchServerAutoPlayOff) {
    // Comes before HideAutoPlayButtons below, because switching off shows the auto-play-on button
    // again. It also clears the own seat's mark, so the loop that follows finds marks on other
    // seats only.
    SwitchAutoPlayOff(switchServerAutoPlayOff);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = seats.MutableSeat(p);
        if (seat->autoPlay) {
            seat->autoPlay = false;
            Emit(
                TableEvent::Of(TableEventKind::AutoPlayIcon).WithChair(ChairAt(p)).WithFlag(false));
        }
    }
    if (dealRunning)
        StopTimer(kTurnClockTimer);
    dealRunning = false;
    seats.MutableClock().running = false;
    cardsOnTable = false;
    StopTimer(kSilentNeighbourTimer);
    StopTimer(kAutoPassTimer);
    autoPassPending = false;
    // The black-five wait must not begin a play phase on a table that is gone, nor may a
    // question still open answer for it.
    StopTimer(kDecisionWaitTimer);
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
    awaitingBlackFive = false;
    ShowPlayControls(false);
    ShowQuickSelect(false);
    HideAutoPlayButtons();
    quickToggles.fill(false);
    // Takes out the play bit and keeps the rest: flags of 768 become 512, with the trick bit still
    // set.
    status_.SetValue(IRoundStatus::kStateFlags,
                     status_.Value(IRoundStatus::kStateFlags) & ~IRoundStatus::kPlayBit);
    Emit(TableEvent::Of(TableEventKind::TableReset));
}

// Does nothing while a deal runs, so a result box closed late cannot wipe the cards of the next
// deal.
void CTableState::ClearTable() {
    if (dealRunning)
        return;
    cards.LayoutEmpty();
    marks.NewDeal();
    seats.ClearClock();
    seats.ClearFlags();
    for (int p = 0; p < kSeatCount; ++p) {
        // Has to follow ClearFlags, so that the ready marks of seats that reported early are set
        // again after the clearing.
        if (readySinceDealEnd[p]) {
            SeatRecord* seat = seats.MutableSeat(p);
            seat->ready = true;
            seat->readyMark = true;
        }
    }
    if (!watching) {
        if (noStartButton) {
            showWait = true;
        } else {
            SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    Emit(TableEvent::Of(TableEventKind::TableCleared));
    Redraw(RedrawTarget::Whole);
}

// Picks the sound id from the kind of play and sends nothing itself; the caller passes the id on.
// Kinds other than bomb and triple share the plain sound.
int CTableState::PlaySound(std::span<const std::int32_t> played) const {
    switch (ClassifyCards(ToCardList(played))) {
        case rules::PT_BOMB:
            return kSoundBomb;
        case rules::PT_TRIPLE:
            return kSoundTriple;
        default:
            return kSoundPlay;
    }
}

void CTableState::TurnChange(int fromPosition, int nextChair, bool leads) {
    // The old clock is erased before the position moves on. A negative fromPosition means there is
    // none to erase.
    if (fromPosition >= 0)
        Redraw(RedrawTarget::EraseClock, fromPosition);
    TurnClock& clock = seats.MutableClock();
    clock.position = PositionOf(nextChair);
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime);
    clock.visible = true;
    // Stored before the turn is announced, since BeginOwnTurn later derives the pass button from
    // it: whoever leads cannot pass.
    leading = leads;
    NoteTurn(clock.position, leads);
    Emit(TableEvent::Of(TableEventKind::TurnChanged)
             .WithPosition(clock.position)
             .WithChair(nextChair)
             .WithFlag(leads));
}

void CTableState::BeginOwnTurn() {
    if (watching)
        return;
    ShowPlayControls(true);
    Emit(TableEvent::Of(TableEventKind::OwnTurn).WithPosition(kOwnPosition).WithFlag(leading));
}

void CTableState::LayOutHand(int position, int n, std::span<const std::int32_t> codes) {
    cards.SetHandCount(position, n, codes);
    cards.SortHand(position);
    // Sent after sorting, so the event lists the codes in the order of the slots.
    Emit(TableEvent::Of(TableEventKind::HandLaidOut)
             .WithPosition(position)
             .WithCards(cards.HandCodes(position)));
    Redraw(RedrawTarget::Hand, position);
    Redraw(RedrawTarget::Plate, position);
}

void CTableState::MarkBlackFive(int position) {
    SeatRecord* seat = seats.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->blackFive = true;
    seat->bankerSide = true;
    sideFlags[position] = true;
    Redraw(RedrawTarget::Plate, position);
    Sound(kSoundBlackFive);
    Emit(TableEvent::Of(TableEventKind::BlackFiveShown)
             .WithPosition(position)
             .WithChair(ChairAt(position)));
}

// A seat already marked is left alone, so the sound and the event come once even if the card is
// seen again.
void CTableState::CheckBlackFive(int position, std::span<const std::int32_t> codes) {
    const SeatRecord& seat = seats.Seat(position);
    if (position < 0 || seat.blackFive || !ContainsCard(codes, rules::kBlackFive))
        return;
    MarkBlackFive(position);
}

// Watchers get the phase flag, the sound and the event too; BeginPlayPhase then returns early for
// them, as they have no auto-play to set up.
void CTableState::StartPlayPhase(bool withSound) {
    playPhase = true;
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
    if (withSound)
        Sound(kSoundPlayPhase);
    Emit(TableEvent::Of(TableEventKind::PlayPhase).WithFlag(true));
    BeginPlayPhase();
}

void CTableState::BeginPlayPhase() {
    if (watching)
        return;
    // Replaces the whole flags value rather than adding a bit, so a trick bit set before is gone
    // afterwards.
    status_.SetValue(IRoundStatus::kStateFlags, IRoundStatus::kPlayBit);
    SwitchAutoPlayOff(true);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
}

// Sets the local state before sending the request, which may block. The request goes out even if
// auto-play was already off, while the AutoPlay event is kept for a real change. Pass false to
// leave the server's switch as it is.
void CTableState::SwitchAutoPlayOff(bool sendRequest) {
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
    const bool wasOn = autoPlayOn;
    autoPlayOn = false;
    seats.MutableSeat(kOwnPosition)->autoPlay = false;
    StopTimer(kAutoPlayTimer);
    if (sendRequest && !watching)
        requests_.SetAutoPlay(false);
    if (wasOn)
        Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(false));
    Redraw(RedrawTarget::Whole);
}

// Before the play phase it only beeps and changes nothing. byTimeouts makes no difference to the
// switching; it is handed on as the event's value.
void CTableState::SwitchAutoPlayOn(bool byTimeouts) {
    if (!playPhase) {
        Sound(kSoundNotYet);
        return;
    }
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, true);
    autoPlayOn = true;
    seats.MutableSeat(kOwnPosition)->autoPlay = true;
    Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(true).WithValue(byTimeouts ? 1 : 0));
    StartTimer(kAutoPlayTimer, 1000);
    requests_.SetAutoPlay(true);
    Redraw(RedrawTarget::Whole);
}

// Starts a two-second timer when the own hand holds cards but none that beat lastPlay. It does not
// check whose turn it is or who leads, so that is up to the caller.
void CTableState::CheckAutoPass() {
    const CardList hand = cards.HandList(kOwnPosition);
    if (CardCount(hand) == 0 || !HandCannotBeat(hand, lastPlay))
        return;
    StartTimer(kAutoPassTimer, 2000);
    autoPassPending = true;
}

void CTableState::NoteNewDeal(std::span<const std::int32_t> ownHand) {
    marks.NewDeal();
    hint.Reset();
    // A watcher's hand is dealt face down: nothing of it is seen.
    counter.NewDeal(watching ? std::span<const std::int32_t>{} : ownHand);
}

// Expects the hands and played cards to be filled in already, as it reads both from the card
// slots.
void CTableState::NoteRestored() {
    marks.NewDeal();
    hint.Reset();
    counter.Restored(watching ? std::vector<std::int32_t>{} : cards.HandCodes(kOwnPosition));
    for (int p = 0; p < kSeatCount; ++p) counter.Seen(cards.PlayedCodes(p));
}

void CTableState::NoteTurn(int position, bool leads) {
    // The marks are copied first because OnTurn may take some away, and only the difference needs
    // drawing. If positions 1 and 2 had passed and 2 still has its mark afterwards, position 1
    // alone is redrawn.
    std::array<bool, kSeatCount> passed{};
    for (int p = 0; p < kSeatCount; ++p) passed[p] = marks.Passed(p);
    for (int out : marks.OnTurn(position, leads)) {
        cards.ClearPlayed(out);
        Redraw(RedrawTarget::ClearPlayed, out);
    }
    for (int p = 0; p < kSeatCount; ++p) {
        if (passed[p] && !marks.Passed(p))
            Redraw(RedrawTarget::Played, p);
    }
}

void CTableState::NotePlay(int position, int cardsLeft, std::span<const std::int32_t> codes) {
    // Compared with the state after the play, so the plate is redrawn just for the play that puts
    // the position out.
    const bool wasOut = marks.IsOut(position);
    marks.OnPlayed(position, cardsLeft);
    counter.Seen(codes);
    if (!wasOut && marks.IsOut(position))
        Redraw(RedrawTarget::Plate, position);
}

void CTableState::NotePass(int position) {
    marks.OnPassed(position);
    Redraw(RedrawTarget::Played, position);
}

// The copy is taken before the marks change, as it tells which positions showed a pass and need
// redrawing.
void CTableState::NoteTrickCleared() {
    std::array<bool, kSeatCount> passed{};
    for (int p = 0; p < kSeatCount; ++p) passed[p] = marks.Passed(p);
    marks.OnTrickCleared();
    for (int p = 0; p < kSeatCount; ++p) {
        if (passed[p])
            Redraw(RedrawTarget::Played, p);
    }
}

std::vector<std::int32_t> CTableState::SearchedBeatingPlay() const {
    std::vector<std::int32_t> codes;
    // A leader has no play to beat, so the answer is empty.
    if (leading)
        return codes;
    // The search selects as it goes: it works on a copy, the player's selection stays.
    CCardTable scratch = cards;
    // The test reads whatever the search has selected in scratch at that moment. A try counts if
    // it forms a known kind of play and compares higher than lastPlay.
    kelt::table::FindBeatingPlay(
        scratch, lastPlay,
        [&] {
            const CardList tried = scratch.SelectedList();
            return ClassifyCards(tried) != 0 && CompareCardLists(tried, lastPlay) > 0;
        },
        codes);
    return codes;
}

bool CTableState::IsValidPlayQuiet() const {
    return CurrentPlayBlock() == PlayBlock::None;
}

// The turn is tested first, so asking out of turn gives false without a beep; the beep is for the
// own turn before the play phase.
bool CTableState::IsValidPlay() {
    if (seats.Clock().position != kOwnPosition)
        return false;
    if (!playPhase) {
        Sound(kSoundNotYet);
        return false;
    }
    return IsValidPlayQuiet();
}

// Gathers the present state into one PlayCheck and leaves the verdict to CheckPlay, so the
// button's state and the reason given for a refusal come from the same rule.
PlayBlock CTableState::CurrentPlayBlock() const {
    PlayCheck check;
    check.ownTurn = seats.Clock().position == kOwnPosition;
    check.playPhase = playPhase;
    check.leading = leading;
    check.selection = cards.SelectedList();
    check.lastPlay = lastPlay;
    return CheckPlay(check);
}

void CTableState::SelectCodes(std::span<const std::int32_t> codes) {
    cards.UnselectAll();
    std::vector<std::int32_t> wanted(codes.begin(), codes.end());
    const SlotRow& hand = cards.Hand(kOwnPosition);
    for (int k = 0; k < kHandSlots; ++k) {
        if (!hand[k].present)
            continue;
        auto it = std::find(wanted.begin(), wanted.end(), hand[k].code);
        if (it == wanted.end())
            continue;
        // Each code is used up by one slot: two equal codes asked for against three such cards
        // select the first two. Codes not in the hand are passed over.
        wanted.erase(it);
        cards.SetSelected(k, true);
    }
    // Sent once for the finished selection, not for each card.
    EmitSelection();
}

void CTableState::EmitSelection() {
    Emit(TableEvent::Of(TableEventKind::Selection).WithCards(cards.SelectedCodes()));
}

}  // namespace kelt::table
