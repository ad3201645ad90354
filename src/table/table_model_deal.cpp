// Deal start, the black-five decision, the play phase, auto-play switching, the result and the
// table dialogs' effects on the table state.
#include <algorithm>

#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

namespace {

// Takes a deal from its start to its result. OnGameStart resets what the last deal left, starts
// the clock on the banker and lets DealAnimation lay out the hands; the play phase then begins
// through an answer about the black five, a server notice or the decision timer, all by way of
// StartPlayPhase. That phase unlocks auto-play, whose two switches keep the controls, the own
// seat's flag, the timer and the server in step. The sides live both in the seat records and in
// sideFlags_, and MarkBlackFive updates the two together. The later handlers show the result and
// serve exit votes and watchers.
CardList StatusList(const IRoundStatus& status, int first) {
    CardList list = EmptyCardList();
    for (int k = 0; k < kHandSlots; ++k) list[k] = status.Value(first + k);
    return list;
}

}  // namespace

void CTableModel::OnGameStart() {
    showWait_ = false;
    readySinceDealEnd_.fill(false);
    if (watching_)
        ClearTable();
    SetControl(&TableControls::startShown, kStartButton, false);
    for (int p = 0; p < kSeatCount; ++p) seats_.MutableSeat(p)->readyMark = false;
    Redraw(RedrawTarget::Whole);

    const int bankerChair = status_.Value(IRoundStatus::kBanker);
    const int bankerPosition = PositionOf(bankerChair);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = seats_.MutableSeat(p);
        seat->bankerSide = false;
        seat->blackFive = false;
        seat->ready = true;
    }
    seats_.ClearClock();
    // The banker's chair may map to no position here, so the seat pointer and the index into
    // sideFlags_ are each checked before use.
    if (SeatRecord* banker = seats_.MutableSeat(bankerPosition))
        banker->bankerSide = true;
    // The banker is on the banker's side from the start; the partner joins when the black five
    // is shown or played. Flags of the previous deal must not carry over.
    sideFlags_.fill(false);
    if (bankerPosition >= 0)
        sideFlags_[bankerPosition] = true;
    lastPlay_ = EmptyCardList();
    lastPlayer_ = -1;
    timeoutCount_ = 0;

    TurnClock& clock = seats_.MutableClock();
    clock.running = true;
    clock.visible = true;
    clock.warnings = true;
    clock.position = bankerPosition;
    // The first turn gets ten seconds on top of the configured turn time: a setting of 20 starts
    // the clock at 30.
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime) + 10;
    leading_ = true;
    dealRunning_ = true;
    StartTimer(kTurnClockTimer, 1000);

    const CardList ownHand = StatusList(status_, IRoundStatus::kOwnHandFirst);
    Emit(TableEvent::Of(TableEventKind::DealStarted)
             .WithChair(bankerChair)
             .WithCards(std::vector<std::int32_t>(ownHand.begin(), ownHand.end())));
    Emit(TableEvent::Of(TableEventKind::TurnChanged)
             .WithPosition(bankerPosition)
             .WithChair(bankerChair)
             .WithFlag(true));

    // The order matters: the new layout comes first, then the own codes are preset, and only then
    // does DealAnimation apply the deal steps, sort the hands and report their codes.
    cards_.LayoutNewDeal(watching_);
    cards_.PresetOwnCodes(ownHand);
    NoteNewDeal();
    DealAnimation();
    SetExitRequestsLeft(status_.Value(IRoundStatus::kExitRequestsAllowed));

    // Asked only after DealAnimation, because the test reads the laid-out hand. A watcher is not
    // asked, even when that hand holds the card.
    if (!watching_ && ContainsCard(cards_.HandCodes(kOwnPosition), rules::kBlackFive)) {
        awaitingBlackFive_ = true;
        Emit(TableEvent::Of(TableEventKind::AskBlackFive));
    }
}

void CTableModel::DealAnimation() {
    playPhase_ = false;
    noPartner_ = false;
    // The deal starts at the first receiver, or at the banker if that chair has no position, or at
    // the own seat if neither has one, so DealOrder never gets a negative start.
    int first = PositionOf(status_.Value(IRoundStatus::kFirstReceiver));
    if (first < 0)
        first = PositionOf(status_.Value(IRoundStatus::kBanker));
    if (first < 0)
        first = kOwnPosition;
    for (const DealStep& step : CCardTable::DealOrder(first)) {
        cards_.ApplyDealStep(step);
        Emit(TableEvent::Of(TableEventKind::DealCard)
                 .WithId(step.handSlot)
                 .WithValue(step.deckSlot)
                 .WithPosition(step.position));
        if (step.position == kOwnPosition)
            Sound(kSoundDealCard);
    }
    for (int p = 0; p < kSeatCount; ++p) cards_.SortHand(p);
    cardsOnTable_ = true;
    if (!watching_ && status_.Value(IRoundStatus::kBanker) == ownChair_)
        BeginOwnTurn();
    if (!watching_)
        ShowQuickSelect(true);
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, true);
    // If nothing else has opened the play phase within ten seconds, OnTimer opens it without a
    // sound. The timer is not stopped by an earlier start; its handler checks playPhase_ instead.
    StartTimer(kDecisionWaitTimer, 10000);
    Sound(kSoundDealt);
    Emit(TableEvent::Of(TableEventKind::DealLaidOut));
    for (int p = 0; p < kSeatCount; ++p) {
        Emit(TableEvent::Of(TableEventKind::HandLaidOut)
                 .WithPosition(p)
                 .WithCards(cards_.HandCodes(p)));
    }
    Redraw(RedrawTarget::Whole);
}

void CTableModel::AnswerBlackFive(bool show) {
    if (!awaitingBlackFive_)
        return;
    // Cleared before anything else, so a second answer to the same question returns at the top and
    // sends no second request.
    awaitingBlackFive_ = false;
    requests_.ShowBlackFive(show);
    if (show)
        MarkBlackFive(kOwnPosition);
    // The play phase starts after a refusal too; showing the card only adds the mark before it.
    StartPlayPhase(false);
}

// Puts a seat on the banker's side. The blackFive flag set here is what CheckBlackFive and
// OnBlackFiveShown test, so the sound and the event are not repeated for a seat already marked.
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

// Receives played cards during the deal and remaining cards at the result, so a holder who never
// showed or played the black five is still marked at the end.
void CTableModel::CheckBlackFive(int position, std::span<const std::int32_t> codes) {
    const SeatRecord& seat = seats_.Seat(position);
    if (position < 0 || seat.blackFive || !ContainsCard(codes, rules::kBlackFive))
        return;
    MarkBlackFive(position);
}

void CTableModel::StartPlayPhase(bool withSound) {
    playPhase_ = true;
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
    if (withSound)
        Sound(kSoundPlayPhase);
    Emit(TableEvent::Of(TableEventKind::PlayPhase).WithFlag(true));
    // BeginPlayPhase returns early for a watcher, who thus gets the phase flag and the event but
    // no auto-play button and no request.
    BeginPlayPhase();
}

void CTableModel::BeginPlayPhase() {
    if (watching_)
        return;
    // AutoPlayStep tests this bit and does nothing without it, so it must be set before auto-play
    // can make a move.
    status_.SetValue(IRoundStatus::kStateFlags, IRoundStatus::kPlayBit);
    SwitchAutoPlayOff(true);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
}

void CTableModel::OnBlackFiveShown(int chair) {
    const int position = PositionOf(chair);
    // A card shown from the own hand was already marked by AnswerBlackFive; the server's notice
    // then only starts the phase.
    if (position >= 0 && !seats_.Seat(position).blackFive)
        MarkBlackFive(position);
    StartPlayPhase(true);
}

void CTableModel::OnAutoPlayAllowed() {
    StartPlayPhase(true);
}

// Updates only the icon state of the seat. The local switch autoPlayOn_ is not touched, even if
// the chair is the own one.
void CTableModel::OnAutoPlayChanged(int chair, bool on) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->autoPlay = on;
    Emit(TableEvent::Of(TableEventKind::AutoPlayIcon)
             .WithPosition(position)
             .WithChair(chair)
             .WithFlag(on));
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnTableFlag() {
    noPartner_ = true;
    Emit(TableEvent::Of(TableEventKind::NoPartner));
}

void CTableModel::OnAutoPlayOn() {
    // Before the play phase a press gives only a sound: no control changes and nothing is sent.
    if (!playPhase_) {
        Sound(kSoundNotYet);
        return;
    }
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, false);
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, true);
    autoPlayOn_ = true;
    seats_.MutableSeat(kOwnPosition)->autoPlay = true;
    Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(true));
    // The first automatic step comes one second later through OnTimer, which stops the timer
    // before acting, so each start gives one step.
    StartTimer(kAutoPlayTimer, 1000);
    requests_.SetAutoPlay(true);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnAutoPlayOff() {
    SwitchAutoPlayOff(true);
}

// Safe to repeat in its effect on the controls: they are set to the off state even if auto-play
// was not running. The request depends only on sendRequest and watching_, while the event goes out
// only on a real change from on to off.
void CTableModel::SwitchAutoPlayOff(bool sendRequest) {
    SetControl(&TableControls::autoPlayOffShown, kAutoPlayOffButton, false);
    SetControl(&TableControls::autoPlayOnShown, kAutoPlayOnButton, true);
    const bool wasOn = autoPlayOn_;
    autoPlayOn_ = false;
    seats_.MutableSeat(kOwnPosition)->autoPlay = false;
    StopTimer(kAutoPlayTimer);
    if (sendRequest && !watching_)
        requests_.SetAutoPlay(false);
    if (wasOn)
        Emit(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(false));
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnGameResult(const DealResult& result) {
    // The reset has to come first, since the remaining hands are laid face up on the table
    // afterwards.
    ResetTable();
    std::vector<std::int32_t> points(result.points.begin(), result.points.end());
    Emit(TableEvent::Of(TableEventKind::ResultReceived)
             .WithValue(result.flags)
             .WithChair(result.firstOut)
             .WithCards(points));
    // Results are ordered by chair but the table by position, so each chair is mapped first, and
    // one without a position is skipped.
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const int position = PositionOf(chair);
        if (position < 0)
            continue;
        const CardList& codes = result.remaining[chair];
        cards_.SetHandCodes(position, codes);
        cards_.SortHand(position);
        cards_.SetHandFaceUp(position, true);
        Redraw(RedrawTarget::Hand, position);
        CheckBlackFive(position, codes);
    }
    constexpr std::int32_t kDrawFlag = 0x2;
    // The draw bit outranks the points: flags of 3 give the draw sound even with a negative score.
    // Without the bit, -1 for the own chair sounds as lost and 0 as won; an own chair outside the
    // table also gets the winning sound.
    if (result.flags & kDrawFlag) {
        Sound(kSoundDraw);
    } else if (ownChair_ >= 0 && ownChair_ < kSeatCount && result.points[ownChair_] < 0) {
        Sound(kSoundLose);
    } else {
        Sound(kSoundWin);
    }
    Emit(TableEvent::Of(TableEventKind::ShowResult));
}

void CTableModel::OnAskExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                            const std::string& reason) {
    if (watching_)
        return;
    Sound(kSoundAsked);
    Emit(TableEvent::Of(TableEventKind::AskExitVote)
             .WithId(requesterUserId)
             .WithValue(value)
             .WithChair(requesterChair)
             .WithText(reason));
    // Tells the requester that the request arrived; the vote follows.
    requests_.AnswerExit(requesterUserId, requesterChair, value, 2);
}

// Uses the same request as the receipt sent by OnAskExit, where 2 means received; here 1 agrees
// and 0 refuses.
void CTableModel::VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                           bool agree) {
    Sound(kSoundClick);
    requests_.AnswerExit(requesterUserId, requesterChair, value, agree ? 1 : 0);
}

void CTableModel::OnLookCards(int chair, std::span<const std::int32_t> cards) {
    if (!watching_ || chair != ownChair_)
        return;
    const int n = static_cast<int>(std::count_if(
        cards.begin(), cards.end(), [](std::int32_t c) { return c != rules::kNoCard; }));
    // The shown cards must match the hand on the table in number: eight real codes for a hand of
    // ten are ignored, so the two never get out of step. Empty slots are not counted.
    if (n != cards_.HandCount(kOwnPosition))
        return;
    cards_.SetHandCodes(kOwnPosition, cards);
    cards_.SortHand(kOwnPosition);
    cards_.SetHandFaceUp(kOwnPosition, true);
    Redraw(RedrawTarget::Hand, kOwnPosition);
    Sound(kSoundLookCards);
    ShowQuickSelect(true);
}

void CTableModel::OnLookCardsAnswer(std::int32_t watcherUserId, std::int32_t ownUserId,
                                    bool allow) {
    // Only a refusal meant for this watcher has an effect, and only if the hand is face up.
    // Permission changes nothing here, because the cards themselves come through OnLookCards.
    if (!watching_ || watcherUserId != ownUserId || allow)
        return;
    if (!cards_.IsHandRevealed(kOwnPosition))
        return;
    cards_.SetHandFaceUp(kOwnPosition, false);
    cards_.UnselectAll();
    Redraw(RedrawTarget::Hand, kOwnPosition);
    Sound(kSoundLookCards);
    ShowQuickSelect(false);
}

}  // namespace kelt::table
