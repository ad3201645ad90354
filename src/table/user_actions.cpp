/*
 * Turns clicks, mouse moves and timer ticks into requests and, once a request is accepted, carries
 * the result out on the shared CTableState. Playing and passing follow one path: check the turn,
 * ask, emit an event, update hand, piles and sound, then hand the turn on with TurnChange. A
 * refused step ends in ResyncTable, though a refused play may first be retried. What is selected
 * in state_.cards is the input of a play, so the clock and auto-play first set a selection and
 * then call the same OnPlay or OnPass as the user.
 */
#include "table/user_actions.h"

#include <string>
#include <utility>

#include "table/beating_play.h"
#include "table/play_rules.h"
#include "table/server_events.h"

namespace kelt::table {

namespace {

// A rejected play is retried once with the server's cards; a second rejection resynchronises.
constexpr int kMaxPlayRetries = 1;

}  // namespace

// Keeps references and owns none of them, so all four objects must outlive this one.
CUserActions::CUserActions(CTableState& state, CServerEvents& events, ITableRequests& requests,
                           IRoundStatus& status)
    : state_(state), events_(events), requests_(requests), status_(status) {}

// A failed request leaves the start button shown, so the user can try again. After a success the
// button is hidden, and the guard then turns a second call away.
void CUserActions::OnStart() {
    if (state_.watching || !state_.controls.startShown)
        return;
    std::string error;
    if (!requests_.StartGame(error)) {
        state_.Emit(TableEvent::Of(TableEventKind::StartFailed).WithText(std::move(error)));
        return;
    }
    if (SeatRecord* seat = state_.seats.MutableSeat(kOwnPosition))
        seat->readyMark = true;
    state_.Sound(kSoundClick);
    state_.SetControl(&TableControls::startShown, kStartButton, false);
    // The request's owner may already have run the ready handling of the own chair.
    if (!state_.seats.Seat(kOwnPosition).ready)
        events_.OnPlayerReady(state_.ownChair);
    state_.Redraw(RedrawTarget::Whole);
}

void CUserActions::OnPlay() {
    PlaySelection(0);
}

// `depth` counts the retries made so far: 0 for the first try, 1 after one rejection. With
// kMaxPlayRetries at 1, a rejection at depth 1 goes to ResyncTable, so the recursion through
// PlayRejectedSelection ends after two requests.
void CUserActions::PlaySelection(int depth) {
    if (state_.watching || !state_.IsValidPlay())
        return;
    const std::vector<std::int32_t> codes = state_.cards.SelectedCodes();
    // Taken before the request and before TurnChange, so that the events and the clearing of piles
    // below use the lead under which this play was made.
    const bool led = state_.leading;
    const protocol::PlayAnswer answer = requests_.PlayCards(codes);
    const std::vector<std::int32_t>& serverHand = answer.serverHand;
    const int nextChair = answer.nextChair;
    const bool nextLeads = answer.nextLeads;
    if (!answer.accepted) {
        // Without a server hand there is nothing to build a second selection from, so that case
        // goes straight to the resync.
        if (!serverHand.empty() && depth < kMaxPlayRetries) {
            // The value of an OwnPlay event tells the outcome: 1 accepted, 0 rejected with a retry
            // to follow, -1 rejected and resynchronised. The cards are those of the try just made,
            // not of the retry.
            state_.Emit(TableEvent::Of(TableEventKind::OwnPlay)
                            .WithValue(0)
                            .WithChair(state_.ownChair)
                            .WithFlag(led)
                            .WithCards(codes));
            PlayRejectedSelection(serverHand, depth);
            return;
        }
        state_.Emit(TableEvent::Of(TableEventKind::OwnPlay)
                        .WithValue(-1)
                        .WithChair(state_.ownChair)
                        .WithFlag(led)
                        .WithCards(codes));
        ResyncTable();
        return;
    }
    state_.Emit(TableEvent::Of(TableEventKind::OwnPlay)
                    .WithValue(1)
                    .WithChair(state_.ownChair)
                    .WithFlag(led)
                    .WithCards(codes));
    state_.ShowPlayControls(false);
    std::vector<std::int32_t> rest;
    // The cards left are worked out from the selection, so this must come before LayOutHand lays
    // the hand out anew. With 5 cards present and 2 of them selected, `rest` gets 3 codes.
    for (const CardSlot& slot : state_.cards.Hand(kOwnPosition)) {
        if (slot.present && !slot.selected)
            rest.push_back(slot.code);
    }
    state_.LayOutHand(kOwnPosition, static_cast<int>(rest.size()), rest);
    state_.Sound(state_.PlaySound(codes));
    // A lead opens a new trick, so the piles at the positions below the own one go. The own pile
    // needs no clearing here because SetPlayed fills it afterwards.
    if (led) {
        state_.NoteTrickCleared();
        for (int p = 0; p < kOwnPosition; ++p) {
            state_.cards.ClearPlayed(p);
            state_.Redraw(RedrawTarget::ClearPlayed, p);
        }
    }
    state_.Redraw(RedrawTarget::EraseClock, kOwnPosition);
    state_.cards.SetPlayed(kOwnPosition, static_cast<int>(codes.size()), codes);
    state_.NotePlay(kOwnPosition, static_cast<int>(rest.size()), codes);
    state_.Redraw(RedrawTarget::Played, kOwnPosition);
    // The hint, the beating search and auto-play's partner check read these two later, so an
    // accepted play has to record both.
    state_.lastPlayer = kOwnPosition;
    state_.lastPlay = ToCardList(codes);
    state_.TurnChange(-1, nextChair, nextLeads);
    // The answer names a chair, while piles are kept by position. The seat now to move loses its
    // old pile.
    const int next = state_.PositionOf(nextChair);
    state_.cards.ClearPlayed(next);
    state_.Redraw(RedrawTarget::ClearPlayed, next);
    state_.CheckBlackFive(kOwnPosition, codes);
}

// Drops the refused selection and raises instead each present card whose code is also in
// `serverHand`, then plays that. With 4, 9 and 20 in the hand and 9, 20 and 31 from the server,
// the slots of 9 and 20 are raised. If the result is no valid play, PlaySelection returns at its
// guard without a request.
void CUserActions::PlayRejectedSelection(const std::vector<std::int32_t>& serverHand, int depth) {
    state_.cards.UnselectAll();
    const SlotRow& hand = state_.cards.Hand(kOwnPosition);
    for (int k = 0; k < kHandSlots; ++k) {
        if (hand[k].present && ContainsCard(serverHand, hand[k].code))
            state_.cards.SetSelected(k, true);
    }
    state_.EmitSelection();
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    state_.Sound(kSoundHandShown, true);
    PlaySelection(depth + 1);
}

// A pending automatic pass is cancelled before the guards are looked at, so its timer cannot pass
// again after the user did.
void CUserActions::OnPass() {
    if (state_.autoPassPending) {
        state_.StopTimer(kAutoPassTimer);
        state_.autoPassPending = false;
    }
    // The seat that leads has to play, so a pass counts only on the own turn and in answer to
    // somebody's cards.
    if (state_.watching || state_.seats.Clock().position != kOwnPosition || state_.leading)
        return;
    int nextChair = -1;
    bool nextLeads = false;
    // Pass fills in who moves next and whether that seat leads. Unlike a play, a refused pass is
    // not retried, as there is no selection to correct.
    if (!requests_.Pass(nextChair, nextLeads)) {
        state_.Emit(
            TableEvent::Of(TableEventKind::OwnPass).WithValue(-1).WithChair(state_.ownChair));
        ResyncTable();
        return;
    }
    state_.Emit(TableEvent::Of(TableEventKind::OwnPass).WithValue(1).WithChair(state_.ownChair));
    state_.ShowPlayControls(false);
    state_.Sound(kSoundClick, true);
    state_.Redraw(RedrawTarget::EraseClock, kOwnPosition);
    state_.NotePass(kOwnPosition);
    state_.TurnChange(-1, nextChair, nextLeads);
    const int next = state_.PositionOf(nextChair);
    state_.cards.ClearPlayed(next);
    state_.Redraw(RedrawTarget::ClearPlayed, next);
    // Cards raised before the pass are lowered again. ClearSelection also drops the quick-select
    // toggles, which would otherwise still claim a selection.
    ClearSelection();
    state_.Sound(kSoundPass);
}

void CUserActions::AnswerBlackFive(bool show) {
    if (!state_.awaitingBlackFive)
        return;
    // Cleared before the request, so a second answer is turned away by the guard above. The play
    // phase starts after either answer; the mark is set just for a yes.
    state_.awaitingBlackFive = false;
    requests_.ShowBlackFive(show);
    if (show)
        state_.MarkBlackFive(kOwnPosition);
    state_.StartPlayPhase(false);
}

void CUserActions::OnAutoPlayOn() {
    state_.SwitchAutoPlayOn(false);
}

void CUserActions::OnAutoPlayOff() {
    state_.SwitchAutoPlayOff(true);
}

void CUserActions::VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                            bool agree) {
    state_.Sound(kSoundClick);
    requests_.AnswerExit(requesterUserId, requesterChair, value, agree ? 1 : 0);
}

// Asks the same hint object with the same hand, last play and lead that OnHint then uses for Next,
// so both judge the same situation. Outside the play phase or the own turn the search is not run
// at all.
bool CUserActions::HintAvailable() {
    if (state_.watching || !state_.playPhase || state_.seats.Clock().position != kOwnPosition)
        return false;
    return state_.hint.Any(state_.cards.HandCodes(kOwnPosition), state_.lastPlay, state_.leading,
                           state_.SearchedBeatingPlay());
}

void CUserActions::OnHint() {
    if (!HintAvailable())
        return;
    const std::vector<std::int32_t> play =
        state_.hint.Next(state_.cards.HandCodes(kOwnPosition), state_.lastPlay, state_.leading,
                         state_.SearchedBeatingPlay());
    state_.Sound(kSoundClick);
    state_.SelectCodes(play);
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    // The hint has replaced whatever a quick-select button had raised. With its toggle left on,
    // the next press of that button would only unselect.
    state_.quickToggles.fill(false);
    state_.SetPlayButtonEnabled(state_.IsValidPlay());
}

// Apart from the turn clock, which goes on ticking, the timers here are used as one-shots: their
// handling stops them before acting. The flags are then tested again, because the table may have
// changed while the timer ran.
void CUserActions::OnTimer(int id) {
    switch (id) {
        case kTurnClockTimer:
            OnTurnClockTick();
            break;
        case kSilentNeighbourTimer:
            OnSilentNeighbourTimer();
            break;
        case kAutoPassTimer:
            // OnPass clears this flag when it cancels the timer, so a late tick finds it false and
            // does nothing.
            if (!state_.autoPassPending)
                break;
            state_.StopTimer(kAutoPassTimer);
            state_.autoPassPending = false;
            if (state_.dealRunning)
                OnPass();
            break;
        case kAutoPlayTimer:
            state_.StopTimer(kAutoPlayTimer);
            if (state_.autoPlayOn)
                AutoPlayStep();
            break;
        case kDecisionWaitTimer:
            state_.StopTimer(kDecisionWaitTimer);
            if (!state_.dealRunning)
                break;  // the table was reset meanwhile
            state_.SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
            // The play phase may have begun during the wait, for instance through AnswerBlackFive,
            // and is then not started a second time.
            if (!state_.playPhase)
                state_.StartPlayPhase(false);
            break;
        default:
            break;
    }
}

// Counts the clock down by one. At 1 left, this tick brings it to 0 and runs OnTurnTimeout;
// further ticks stop at the guard, so one countdown gives one timeout.
void CUserActions::OnTurnClockTick() {
    TurnClock& clock = state_.seats.MutableClock();
    if (state_.offline || !clock.running || clock.secondsLeft <= 0)
        return;
    --clock.secondsLeft;
    state_.Redraw(RedrawTarget::Clock, clock.position);
    // The own seat hears a warning for 6 down to 0 left. The number left is added to the base
    // sound id, so the seven ids from kSoundClockBase on must stay in that order.
    if (clock.warnings && clock.secondsLeft < 7 && clock.position == kOwnPosition) {
        state_.Sound(kSoundClockBase + clock.secondsLeft);
    }
    if (clock.secondsLeft == 0)
        OnTurnTimeout();
}

// Acts for two seats: the own one at once, and position 0 after a further wait. A timeout of
// another position is left alone.
void CUserActions::OnTurnTimeout() {
    if (state_.watching || state_.offline || !state_.dealRunning)
        return;
    const int position = state_.seats.Clock().position;
    if (position == 0) {
        // The neighbour gets 5000 ms more. OnSilentNeighbourTimer then checks whether the turn
        // still stands there at zero before acting.
        state_.StartTimer(kSilentNeighbourTimer, 5000);
        return;
    }
    if (position != kOwnPosition)
        return;
    // A leader cannot pass, so one card is played for him; otherwise running out of time means a
    // pass.
    if (state_.leading) {
        SelectWeakest();
        OnPlay();
    } else {
        OnPass();
    }
    if (status_.Value(IRoundStatus::kAutoPlayAfterTimeouts) != 0 && !state_.watching) {
        ++state_.timeoutCount;
        // The test is for exactly 2, so auto-play is switched on at the second timeout and not
        // again at a third while the count goes on.
        if (state_.timeoutCount == 2) {
            state_.BeginPlayPhase();
            state_.SwitchAutoPlayOn(true);
        }
    }
}

void CUserActions::OnSilentNeighbourTimer() {
    state_.StopTimer(kSilentNeighbourTimer);
    const TurnClock& clock = state_.seats.Clock();
    // During the wait the seat may have moved after all. Another position or a clock no longer at
    // zero shows that, and no request is made for it.
    if (!state_.dealRunning || state_.watching || clock.position != 0 || clock.secondsLeft != 0)
        return;
    const int chair = NextChair(state_.ownChair);
    state_.Emit(
        TableEvent::Of(TableEventKind::ActForChair).WithChair(chair).WithFlag(state_.leading));
    if (state_.leading) {
        requests_.PlayForChair(chair);
    } else {
        requests_.PassForChair(chair);
    }
}

// The check handed to the search takes no cards: IsValidPlay judges what is selected at that
// moment. The selection is therefore reported whether or not a play was found. The namespace is
// spelled out because this method hides the free function of the same name.
bool CUserActions::FindBeatingPlay(std::vector<std::int32_t>& codes) {
    const bool found = kelt::table::FindBeatingPlay(
        state_.cards, state_.lastPlay, [this] { return state_.IsValidPlay(); }, codes);
    state_.EmitSelection();
    return found;
}

// Tries the choices in a fixed order: the whole hand, one card when leading, a pass over the
// partner's play, a beating play, and last a pass. Each way past the guard ends in one call of
// OnPlay or OnPass.
void CUserActions::AutoPlayStep() {
    if (state_.seats.Clock().position != kOwnPosition ||
        (status_.Value(IRoundStatus::kStateFlags) & IRoundStatus::kPlayBit) == 0) {
        return;
    }
    // If all remaining cards form one valid play, that play empties the hand, so it comes before
    // any other choice.
    state_.cards.SelectAll();
    if (state_.IsValidPlay()) {
        state_.EmitSelection();
        OnPlay();
        return;
    }
    state_.cards.UnselectAll();
    if (state_.leading) {
        SelectWeakest();
        OnPlay();
        return;
    }
    // The test for a negative lastPlayer must come first, because the value is used as an index
    // into sideFlags.
    const bool lastBySameSide = state_.lastPlayer >= 0 && state_.sideFlags[kOwnPosition] ==
                                                              state_.sideFlags[state_.lastPlayer];
    if (lastBySameSide && !state_.noPartner) {
        state_.EmitSelection();
        OnPass();
        return;
    }
    std::vector<std::int32_t> codes;
    if (FindBeatingPlay(codes)) {
        state_.SelectCodes(codes);
        // The found codes are checked again once they are selected. If they do not hold up,
        // control falls through to the pass below instead of sending a doubtful play.
        if (state_.IsValidPlay()) {
            OnPlay();
            return;
        }
    }
    state_.cards.UnselectAll();
    state_.EmitSelection();
    OnPass();
}

// A watcher may pick cards only when the table is offline. If Press reports no change, the click
// makes no sound and no redraw.
void CUserActions::OnLButtonDown(bool inHand, int x, int y) {
    if (!inHand || (state_.watching && !state_.offline))
        return;
    const int slot = CHandSelection::HitTest(state_.cards, x, y);
    if (!state_.selection.Press(state_.cards, slot, x))
        return;
    state_.Sound(kSoundClick);
    state_.EmitSelection();
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    state_.SetPlayButtonEnabled(state_.IsValidPlay());
}

CursorChoice CUserActions::OnMouseMove(bool inHand, int x, int y, bool leftHeld) {
    if (!inHand)
        return CursorChoice::Arrow;
    const int slot = CHandSelection::HitTest(state_.cards, x, y);
    if (slot < 0) {
        state_.selection.Forget();
        return CursorChoice::Arrow;
    }
    // A watcher still gets the hand cursor over a card, but returns here before a drag can select
    // anything.
    if (state_.watching && !state_.offline)
        return CursorChoice::Hand;
    if (leftHeld && state_.selection.Drag(state_.cards, slot, x)) {
        state_.Sound(kSoundClick);
        state_.EmitSelection();
        state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    }
    state_.SetPlayButtonEnabled(state_.IsValidPlay());
    return CursorChoice::Hand;
}

// A right click on a card plays the selection, under the same conditions as the play button.
// Anywhere else, including outside the hand, it lowers the cards.
void CUserActions::OnRButtonDown(bool inHand, int x, int y) {
    const int slot = inHand ? CHandSelection::HitTest(state_.cards, x, y) : -1;
    if (slot < 0) {
        ClearSelection();
        return;
    }
    if (state_.controls.playShown && state_.controls.playEnabled)
        OnPlay();
}

void CUserActions::ClearSelection() {
    if (state_.cards.AnySelected()) {
        state_.Sound(kSoundClick);
        state_.cards.UnselectAll();
        state_.EmitSelection();
        state_.Redraw(RedrawTarget::Hand, kOwnPosition);
        // Nothing is selected any more, so the button goes off without asking IsValidPlay.
        state_.SetPlayButtonEnabled(false);
    }
    state_.quickToggles.fill(false);
}

// Works as a toggle for each kind. With kind 1 active, pressing kind 2 lowers the cards, raises
// those of kind 2 and drops toggle 1; pressing kind 2 again just lowers them.
void CUserActions::OnQuickSelect(QuickSelectKind kind) {
    const int index = static_cast<int>(kind);
    if (index < 0 || index >= 4)
        return;
    state_.Sound(kSoundClick);
    state_.cards.UnselectAll();
    if (!state_.quickToggles[index]) {
        for (int slot : QuickSelectSlots(state_.cards, kind)) state_.cards.SetSelected(slot, true);
        for (int i = 0; i < 4; ++i) {
            if (i != index)
                state_.quickToggles[i] = false;
        }
    }
    state_.EmitSelection();
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    // Flipped last, because the branch above needs the state from before the press.
    state_.quickToggles[index] = !state_.quickToggles[index];
    state_.SetPlayButtonEnabled(state_.IsValidPlay());
}

// Takes the last card present without looking at ranks, so it relies on the order in which the
// hand is laid out. An empty hand leaves nothing selected.
void CUserActions::SelectWeakest() {
    state_.cards.UnselectAll();
    const int last = state_.cards.LastPresent(kOwnPosition);
    if (last >= 0)
        state_.cards.SetSelected(last, true);
    state_.EmitSelection();
}

void CUserActions::ResyncTable() {
    if (requests_.ConnectionEnded()) {
        // Not a picture gone wrong: the deal still runs as far as the table knows, so that the
        // lost connection is told as one in a deal (and its seat is taken back for it).
        return;
    }
    // The reset comes before the fetch, so that RestoreTable builds on an emptied table. Callers
    // return right after this method, since the state they were working on may be gone. If the
    // status cannot be had, the client is restarted.
    state_.Reset(false);
    if (requests_.FetchTableStatus()) {
        state_.Emit(TableEvent::Of(TableEventKind::Resync).WithValue(1));
        events_.RestoreTable();
        state_.Redraw(RedrawTarget::Whole);
        return;
    }
    state_.Emit(TableEvent::Of(TableEventKind::Resync).WithValue(0));
    requests_.RestartClient();
}

}  // namespace kelt::table
