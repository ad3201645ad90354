// What the user does: start, play and pass, the black-five answer, auto-play, the exit vote
// and the hint.
#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

namespace {

// A rejected play is retried once with the server's cards; a second rejection resynchronises.
constexpr int kMaxPlayRetries = 1;

}  // namespace

// The table changes only after StartGame succeeds. On failure just StartFailed with the error text
// goes out, and the start button stays for another try.
void CTableModel::OnStart() {
    if (watching_ || !controls_.startShown)
        return;
    std::string error;
    if (!requests_.StartGame(error)) {
        Emit(TableEvent::Of(TableEventKind::StartFailed).WithText(std::move(error)));
        return;
    }
    if (SeatRecord* seat = seats_.MutableSeat(kOwnPosition))
        seat->readyMark = true;
    Sound(kSoundClick);
    SetControl(&TableControls::startShown, kStartButton, false);
    // The request's owner may already have run the ready handling of the own chair.
    if (!seats_.Seat(kOwnPosition).ready)
        OnPlayerReady(ownChair_);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnPlay() {
    PlaySelection(0);
}

// The depth counts retries: OnPlay starts at 0 and PlayRejectedSelection comes back with 1. With
// kMaxPlayRetries at 1, a rejection at depth 0 that brings a server hand is retried, while a
// rejection at depth 1, or one with an empty server hand, ends in ResyncTable.
void CTableModel::PlaySelection(int depth) {
    if (watching_ || !IsValidPlay())
        return;
    const std::vector<std::int32_t> codes = cards_.SelectedCodes();
    // Taken before the request goes out, so the events and the trick clearing below use the lead
    // as it stood when the cards were sent.
    const bool led = leading_;
    const protocol::PlayAnswer answer = requests_.PlayCards(codes);
    const std::vector<std::int32_t>& serverHand = answer.serverHand;
    const int nextChair = answer.nextChair;
    const bool nextLeads = answer.nextLeads;
    if (!answer.accepted) {
        if (!serverHand.empty() && depth < kMaxPlayRetries) {
            // The event's value tells the outcome of the attempt: 0 for rejected with a retry to
            // follow, -1 for rejected with a resync, 1 for accepted.
            Emit(TableEvent::Of(TableEventKind::OwnPlay)
                     .WithValue(0)
                     .WithChair(ownChair_)
                     .WithFlag(led)
                     .WithCards(codes));
            PlayRejectedSelection(serverHand, depth);
            return;
        }
        Emit(TableEvent::Of(TableEventKind::OwnPlay)
                 .WithValue(-1)
                 .WithChair(ownChair_)
                 .WithFlag(led)
                 .WithCards(codes));
        ResyncTable();
        return;
    }
    Emit(TableEvent::Of(TableEventKind::OwnPlay)
             .WithValue(1)
             .WithChair(ownChair_)
             .WithFlag(led)
             .WithCards(codes));
    ShowPlayControls(false);
    // The remaining hand is read from the slots while the played cards are still marked as
    // selected, so this must come before LayOutHand. With 5 cards present and 2 selected, rest
    // holds 3 codes.
    std::vector<std::int32_t> rest;
    for (const CardSlot& slot : cards_.Hand(kOwnPosition)) {
        if (slot.present && !slot.selected)
            rest.push_back(slot.code);
    }
    LayOutHand(kOwnPosition, static_cast<int>(rest.size()), rest);
    Sound(PlaySound(codes));
    // A leading play opens a new trick, so the cards of the positions below kOwnPosition go away.
    // The own area needs no clearing because SetPlayed fills it below.
    if (led) {
        NoteTrickCleared();
        for (int p = 0; p < kOwnPosition; ++p) {
            cards_.ClearPlayed(p);
            Redraw(RedrawTarget::ClearPlayed, p);
        }
    }
    Redraw(RedrawTarget::EraseClock, kOwnPosition);
    cards_.SetPlayed(kOwnPosition, static_cast<int>(codes.size()), codes);
    NotePlay(kOwnPosition, static_cast<int>(rest.size()), codes);
    Redraw(RedrawTarget::Played, kOwnPosition);
    lastPlayer_ = kOwnPosition;
    lastPlay_ = ToCardList(codes);
    TurnChange(-1, nextChair, nextLeads);
    const int next = PositionOf(nextChair);
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    CheckBlackFive(kOwnPosition, codes);
}

// Replaces the selection with the own cards whose codes the server listed, then tries again.
// PlaySelection repeats the IsValidPlay check, so no second request goes out unless the new
// selection is a valid play.
void CTableModel::PlayRejectedSelection(const std::vector<std::int32_t>& serverHand, int depth) {
    cards_.UnselectAll();
    const SlotRow& hand = cards_.Hand(kOwnPosition);
    for (int k = 0; k < kHandSlots; ++k) {
        if (hand[k].present && ContainsCard(serverHand, hand[k].code))
            cards_.SetSelected(k, true);
    }
    EmitSelection();
    Redraw(RedrawTarget::Hand, kOwnPosition);
    Sound(kSoundHandShown, true);
    PlaySelection(depth + 1);
}

// A pending automatic pass is cancelled before the other checks, even when the call then does
// nothing, so its timer cannot pass a second time later. A pass needs the clock at the own
// position and a play to answer, hence the refusal while leading.
void CTableModel::OnPass() {
    if (autoPassPending_) {
        StopTimer(kAutoPassTimer);
        autoPassPending_ = false;
    }
    if (watching_ || seats_.Clock().position != kOwnPosition || leading_)
        return;
    int nextChair = -1;
    bool nextLeads = false;
    // Nothing on the table moves until the server accepts. A refusal means the two sides disagree
    // about the turn, so the table is resynchronised instead of being corrected here.
    if (!requests_.Pass(nextChair, nextLeads)) {
        Emit(TableEvent::Of(TableEventKind::OwnPass).WithValue(-1).WithChair(ownChair_));
        ResyncTable();
        return;
    }
    Emit(TableEvent::Of(TableEventKind::OwnPass).WithValue(1).WithChair(ownChair_));
    ShowPlayControls(false);
    Sound(kSoundClick, true);
    Redraw(RedrawTarget::EraseClock, kOwnPosition);
    NotePass(kOwnPosition);
    TurnChange(-1, nextChair, nextLeads);
    const int next = PositionOf(nextChair);
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    ClearSelection();
    Sound(kSoundPass);
}

void CTableModel::AnswerBlackFive(bool show) {
    if (!awaitingBlackFive_)
        return;
    // Cleared before anything else so that a second answer is ignored. Either answer is sent and
    // starts the play phase; only showing the card marks the seat.
    awaitingBlackFive_ = false;
    requests_.ShowBlackFive(show);
    if (show)
        MarkBlackFive(kOwnPosition);
    StartPlayPhase(false);
}

void CTableModel::OnAutoPlayOn() {
    SwitchAutoPlayOn(false);
}

// Before the play phase this only makes a sound, so OnTurnTimeout calls BeginPlayPhase first. The
// first automatic move comes from the one-second timer through OnTimer, not from this call.
// Whether timeouts caused the switch matters only for the event's value.
void CTableModel::SwitchAutoPlayOn(bool byTimeouts) {
    if (!playPhase_) {
        Sound(kSoundNotYet);
        return;
    }
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, true);
    autoPlayOn_ = true;
    seats_.MutableSeat(kOwnPosition)->autoPlay = true;
    Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(true).WithValue(byTimeouts ? 1 : 0));
    StartTimer(kAutoPlayTimer, 1000);
    requests_.SetAutoPlay(true);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnAutoPlayOff() {
    SwitchAutoPlayOff(true);
}

void CTableModel::VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                           bool agree) {
    Sound(kSoundClick);
    // 1 agrees and 0 refuses; OnAskExit has already used 2 on the same request to acknowledge
    // receipt.
    requests_.AnswerExit(requesterUserId, requesterChair, value, agree ? 1 : 0);
}

// Passes the same hand, last play and lead to the hint as OnHint does, so the availability and the
// hint itself rest on the same facts.
bool CTableModel::HintAvailable() {
    if (watching_ || !playPhase_ || seats_.Clock().position != kOwnPosition)
        return false;
    return hint_.Any(cards_.HandCodes(kOwnPosition), lastPlay_, leading_, SearchedBeatingPlay());
}

void CTableModel::OnHint() {
    if (!HintAvailable())
        return;
    const std::vector<std::int32_t> play =
        hint_.Next(cards_.HandCodes(kOwnPosition), lastPlay_, leading_, SearchedBeatingPlay());
    Sound(kSoundClick);
    SelectCodes(play);
    Redraw(RedrawTarget::Hand, kOwnPosition);
    // The selection now comes from the hint, so no quick-select toggle may stay on. The play
    // button is then set from the new selection.
    quickToggles_.fill(false);
    SetPlayButtonEnabled(IsValidPlay());
}

}  // namespace kelt::table
