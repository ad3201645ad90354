// What the server says: seats, the deal, plays, passes and shown hands of the other seats,
// auto-play and table flags, the result and the notices behind the table's dialogs.
#include <algorithm>

#include "rules/deal_timing.h"
#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

namespace {

// Removes one card for each played code, so duplicates survive: hand {5, 5, 7} with played {5}
// leaves {5, 7}. Played codes that are not in the hand are ignored, and the order of the rest is
// kept.
std::vector<std::int32_t> WithoutCodes(const std::vector<std::int32_t>& hand,
                                       std::span<const std::int32_t> played) {
    std::vector<std::int32_t> rest;
    std::vector<std::int32_t> toRemove(played.begin(), played.end());
    for (std::int32_t code : hand) {
        auto it = std::find(toRemove.begin(), toRemove.end(), code);
        if (it != toRemove.end()) {
            toRemove.erase(it);
        } else {
            rest.push_back(code);
        }
    }
    return rest;
}

// Reads kHandSlots consecutive status values starting at first, so that index must be the start of
// a block laid out slot by slot.
CardList StatusList(const IRoundStatus& status, int first) {
    CardList list = EmptyCardList();
    for (int k = 0; k < kHandSlots; ++k) list[k] = status.Value(first + k);
    return list;
}

}  // namespace

// An unknown chair gives position -1 and no seat record, so the call ends without an event. Unlike
// OnSeatTaken this neither touches the ready flag nor asks for a repaint.
void CTableModel::FillSeat(int chair, std::int32_t userId, const std::string& name) {
    SeatRecord* seat = seats_.MutableSeat(PositionOf(chair));
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
}

void CTableModel::OnSeatTaken(int chair, std::int32_t userId, const std::string& name) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    // Without a start button, sitting down counts as being ready. The visible ready mark is left
    // as it was.
    if (noStartButton_)
        seat->ready = true;
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
    Redraw(RedrawTarget::Plate, position);
}

void CTableModel::OnSeatLeft(int chair) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->userId = 0;
    seat->name.clear();
    // Whoever sits down next has not pressed start.
    readySinceDealEnd_[position] = false;
    // During a deal the ready flags stay with the seat although its user is gone; they are dropped
    // only between deals. The event's id 0 tells the owner that the chair is empty.
    if (!dealRunning_) {
        seat->ready = false;
        seat->readyMark = false;
    }
    Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(0));
    Redraw(RedrawTarget::Plate, position);
}

void CTableModel::ShowServerAway() {
    // The reset comes first, so whatever it does to the start button and the ready flags is
    // overridden by the lines below.
    Reset(true);
    SetControl(&TableControls::startShown, kStartButton, false);
    readySinceDealEnd_.fill(false);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = seats_.MutableSeat(p);
        seat->ready = false;
        seat->readyMark = false;
    }
    Redraw(RedrawTarget::Whole);
}

// Chairs are written into the seat records before a restore. After that there are three cases: a
// restored table is rebuilt, a player entering fresh gets the deck and a way to start, and a
// watcher gets the button for asking to see cards.
void CTableModel::OnTableEntered(bool restore) {
    for (int p = 0; p < kSeatCount; ++p) {
        if (SeatRecord* seat = seats_.MutableSeat(p))
            seat->chair = ChairAt(p);
    }
    if (restore)
        RestoreTable();
    if (!watching_ && !restore) {
        cards_.PutDeckBack();
        // In such a room there is nothing to press, so the player is shown waiting instead of
        // being offered the start button.
        if (noStartButton_) {
            showWait_ = true;
        } else {
            SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    if (watching_)
        SetControl(&TableControls::lookCardsShown, kLookCardsButton, true);
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnPlayerReady(int chair) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->ready = true;
    seat->readyMark = true;
    // Remembered only between deals, so a ready notice during a running deal does not count for
    // the next one. OnGameStart clears these flags and OnSeatLeft clears that of the seat.
    if (!dealRunning_)
        readySinceDealEnd_[position] = true;
    Emit(TableEvent::Of(TableEventKind::SeatReady).WithChair(chair));
    Redraw(RedrawTarget::Plate, position);
}

// The order matters: flags and clock of the last deal are cleared, the banker's turn starts, the
// own cards are laid out and dealt, and only then can the black-five question be asked, since it
// looks at the dealt hand.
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
    // The banker's chair may not map to a position, in which case no seat record comes back and no
    // side flag is set below.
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
    // The first turn lasts the normal turn time plus kFirstTurnExtraSeconds. This clock is already
    // running while DealAnimation starts the black-five wait.
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime) + rules::kFirstTurnExtraSeconds;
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

    cards_.LayoutNewDeal(watching_);
    // The own codes must be in place before DealAnimation, which puts the cards into the hands,
    // sorts them and reports them in HandLaidOut.
    cards_.PresetOwnCodes(ownHand);
    NoteNewDeal(ownHand);
    DealAnimation();
    SetExitRequestsLeft(status_.Value(IRoundStatus::kExitRequestsAllowed));

    // Watchers are not asked, since the decision belongs to the player. The flag is what lets
    // AnswerBlackFive act, and it falls with the first answer.
    if (!watching_ && ContainsCard(cards_.HandCodes(kOwnPosition), rules::kBlackFive)) {
        awaitingBlackFive_ = true;
        Emit(TableEvent::Of(TableEventKind::AskBlackFive));
    }
}

// The model is dealt in one go while the DealCard events give the owner each step to draw. The
// play phase stays off until the black-five answer, a server notice or the decision timer starts
// it.
void CTableModel::DealAnimation() {
    playPhase_ = false;
    noPartner_ = false;
    // The deal begins at the first receiver, or at the banker if that chair has no position, or at
    // the own position if neither has one, so DealOrder gets a usable start.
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
    // Sorting waits until the last step, because the steps name hand slots and a hand sorted
    // halfway would have moved its cards.
    for (int p = 0; p < kSeatCount; ++p) cards_.SortHand(p);
    cardsOnTable_ = true;
    if (!watching_ && status_.Value(IRoundStatus::kBanker) == ownChair_)
        BeginOwnTurn();
    if (!watching_)
        ShowQuickSelect(true);
    SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, true);
    // The wait runs whether or not this client holds the black five. When it ends, OnTimer starts
    // the play phase unless something else already has.
    StartTimer(kDecisionWaitTimer, rules::kBlackFiveWaitMs);
    Sound(kSoundDealt);
    Emit(TableEvent::Of(TableEventKind::DealLaidOut));
    for (int p = 0; p < kSeatCount; ++p) {
        Emit(TableEvent::Of(TableEventKind::HandLaidOut)
                 .WithPosition(p)
                 .WithCards(cards_.HandCodes(p)));
    }
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnCardsPlayed(const CardsPlayedNotice& notice) {
    const int a = PositionOf(notice.chair);
    // The notice shows that play has moved on, so the timer that would act for a silent neighbour
    // must not fire any more.
    StopTimer(kSilentNeighbourTimer);
    ShowPlayControls(false);
    Emit(TableEvent::Of(TableEventKind::CardsPlayed)
             .WithValue(notice.cardsLeft)
             .WithPosition(a)
             .WithChair(notice.chair)
             .WithCards(notice.cards));
    TurnChange(a, notice.nextChair, notice.nextLeads);
    const int next = PositionOf(notice.nextChair);
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    lastPlayer_ = a;
    lastPlay_ = ToCardList(notice.cards);

    // A chair without a position still moves the turn and sets the last play above, but has no
    // hand or played area to update.
    if (a >= 0) {
        std::vector<std::int32_t> rest;
        if (cards_.IsHandRevealed(a)) {
            // Show which cards left the revealed hand before it closes up.
            if (a == kOwnPosition) {
                // Selecting works only while the cards are still in the hand, so it comes before
                // LayOutHand. The half-second pause event falls between the marked hand and the
                // closed-up one.
                SelectCodes(notice.cards);
                Redraw(RedrawTarget::Hand, a);
                Emit(TableEvent::Of(TableEventKind::Pause).WithValue(500));
            }
            rest = WithoutCodes(cards_.HandCodes(a), notice.cards);
        } else {
            // A hidden hand is known only by its size, so it is filled with kHiddenCard. The lower
            // bound of 0 matters because a count of -1 cast to size_t would ask for an enormous
            // vector.
            rest.assign(static_cast<std::size_t>(std::max(notice.cardsLeft, 0)), kHiddenCard);
        }
        LayOutHand(a, notice.cardsLeft, rest);

        // A new trick removes the cards of the other positions; the player's own area is skipped
        // because SetPlayed fills it next.
        if (notice.clearOthers) {
            NoteTrickCleared();
            for (int p = 0; p < kSeatCount; ++p) {
                if (p == a)
                    continue;
                cards_.ClearPlayed(p);
                Redraw(RedrawTarget::ClearPlayed, p);
            }
        }
        cards_.SetPlayed(a, static_cast<int>(notice.cards.size()), notice.cards);
        NotePlay(a, notice.cardsLeft, notice.cards);
        Redraw(RedrawTarget::Played, a);
        Sound(PlaySound(notice.cards), true);
        CheckBlackFive(a, notice.cards);
    }

    // Comes last because CheckAutoPass compares the hand with lastPlay_, set above. A leader has
    // nothing to beat, so no automatic pass is considered then.
    if (next == kOwnPosition && !watching_) {
        BeginOwnTurn();
        if (!leading_)
            CheckAutoPass();
    }
    if (notice.repaintAll)
        Redraw(RedrawTarget::Whole);
}

// Runs like OnCardsPlayed but leaves lastPlay_ and lastPlayer_ alone: after a pass the earlier
// play is still the one to beat, and auto-play still judges sides by whoever made it.
void CTableModel::OnPassed(int chair, int nextChair, bool nextLeads) {
    StopTimer(kSilentNeighbourTimer);
    Sound(kSoundPass);
    const int from = PositionOf(chair);
    Emit(TableEvent::Of(TableEventKind::Passed).WithPosition(from).WithChair(chair));
    NotePass(from);
    TurnChange(from, nextChair, nextLeads);
    const int next = PositionOf(nextChair);
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    if (next == kOwnPosition && !watching_) {
        BeginOwnTurn();
        if (!leading_)
            CheckAutoPass();
    }
}

void CTableModel::OnHandShown(int chair, std::span<const std::int32_t> cards) {
    const int a = PositionOf(chair);
    if (a < 0)
        return;
    for (int p = 0; p < kSeatCount; ++p) {
        cards_.ClearPlayed(p);
        Redraw(RedrawTarget::ClearPlayed, p);
    }
    // The count skips empty entries: 3 cards followed by kNoCard entries give n = 3. The cards are
    // laid in the played area, emptied at every position just before, and the seat's hand slots
    // stay unchanged.
    const int n = static_cast<int>(std::count_if(
        cards.begin(), cards.end(), [](std::int32_t c) { return c != rules::kNoCard; }));
    cards_.SetPlayed(a, n, cards);
    Emit(TableEvent::Of(TableEventKind::HandShown)
             .WithPosition(a)
             .WithChair(chair)
             .WithCards(std::vector<std::int32_t>(cards.begin(), cards.end())));
    Redraw(RedrawTarget::Played, a);
    Sound(kSoundHandShown);
    Emit(TableEvent::Of(TableEventKind::Pause).WithValue(2000));
}

void CTableModel::OnBlackFiveShown(int chair) {
    const int position = PositionOf(chair);
    // A seat that already carries the mark is not marked again. The play phase starts even when
    // the chair has no position.
    if (position >= 0 && !seats_.Seat(position).blackFive)
        MarkBlackFive(position);
    StartPlayPhase(true);
}

void CTableModel::OnAutoPlayAllowed() {
    StartPlayPhase(true);
}

void CTableModel::OnAutoPlayChanged(int chair, bool on) {
    const int position = PositionOf(chair);
    SeatRecord* seat = seats_.MutableSeat(position);
    if (seat == nullptr)
        return;
    // Changes only the seat's record and icon. Whether this client plays by itself depends on
    // autoPlayOn_, which is not touched here.
    seat->autoPlay = on;
    Emit(TableEvent::Of(TableEventKind::AutoPlayIcon)
             .WithPosition(position)
             .WithChair(chair)
             .WithFlag(on));
    Redraw(RedrawTarget::Whole);
}

void CTableModel::OnTableFlag() {
    // From now on AutoPlayStep no longer passes just because the last player has the same side
    // flag. DealAnimation clears this for the next deal.
    noPartner_ = true;
    Emit(TableEvent::Of(TableEventKind::NoPartner));
}

void CTableModel::OnGameResult(const DealResult& result) {
    // The reset must come first; run later, it could undo the result and the open hands set below.
    ResetTable();
    lastResult_ = result;
    NoteTrickCleared();  // the passes of the last trick mean nothing beside the result
    std::vector<std::int32_t> points(result.points.begin(), result.points.end());
    Emit(TableEvent::Of(TableEventKind::ResultReceived)
             .WithValue(result.flags)
             .WithChair(result.firstOut)
             .WithCards(points));
    // The result is ordered by chair and the table by position, so each chair is translated and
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
    // The draw flag goes before the points: flags 3 contain bit 2 and sound as a draw even with
    // negative points. With flags 0, -4 points sound as lost and 0 points as won. The chair's
    // range is checked before it is used as an index.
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
    // Watchers have no vote, so they are not asked and send no acknowledgement.
    if (watching_)
        return;
    SoundDirect(kSoundAsked);
    Emit(TableEvent::Of(TableEventKind::AskExitVote)
             .WithId(requesterUserId)
             .WithValue(value)
             .WithChair(requesterChair)
             .WithText(reason));
    // Tells the requester that the request arrived; the vote follows.
    requests_.AnswerExit(requesterUserId, requesterChair, value, 2);
}

void CTableModel::OnLookCards(int chair, std::span<const std::int32_t> cards) {
    if (!watching_ || chair != ownChair_)
        return;
    const int n = static_cast<int>(std::count_if(
        cards.begin(), cards.end(), [](std::int32_t c) { return c != rules::kNoCard; }));
    // The list must have as many cards as the hand on the table. If the player has since gone from
    // 10 cards to 8, a list of 10 is out of date and is dropped.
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
    // Only a refusal meant for this watcher matters here, as permitted cards arrive through
    // OnLookCards. If the hand was open it is turned face down again, and the selection and
    // quick-select buttons that depend on seeing it go too.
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
