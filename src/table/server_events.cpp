/*
 * Applies what the server reports to the shared table state and emits events and redraws from
 * which the owner paints, sounds and times the table. Server data is indexed by chair and the
 * table by screen position, so handlers convert first, and a chair that has no place gives -1. A
 * table is either entered fresh or rebuilt from the status block by RestoreTable; a deal then runs
 * from OnGameStart through plays and passes to OnGameResult. The order of steps inside a handler
 * matters, because later helpers read what earlier lines stored.
 */
#include "table/server_events.h"

#include <algorithm>

#include "rules/deal_timing.h"
#include "table/play_rules.h"

namespace kelt::table {

namespace {

// Removes played cards one for one and keeps the order of the rest. If a code occurs twice in the
// hand and once in the play, one copy stays; a played code that the hand lacks is ignored.
std::vector<std::int32_t> WithoutCodes(const std::vector<std::int32_t>& hand,
                                       std::span<const std::int32_t> played) {
    std::vector<std::int32_t> rest;
    std::vector<std::int32_t> toRemove(played.begin(), played.end());
    for (std::int32_t code : hand) {
        auto it = std::find(toRemove.begin(), toRemove.end(), code);
        if (it != toRemove.end()) {
            // Using up the match is what limits each played card to one removal.
            toRemove.erase(it);
        } else {
            rest.push_back(code);
        }
    }
    return rest;
}

// Reads kHandSlots consecutive status values, so `first` is the index of a block of eleven, and
// the list keeps the block's order and its empty entries.
CardList StatusList(const IRoundStatus& status, int first) {
    CardList list = EmptyCardList();
    for (int k = 0; k < kHandSlots; ++k) list[k] = status.Value(first + k);
    return list;
}

}  // namespace

CServerEvents::CServerEvents(CTableState& state, ITableRequests& requests, IRoundStatus& status)
    : state_(state), requests_(requests), status_(status) {}

// Records who sits where without touching readiness or asking for a redraw, unlike OnSeatTaken,
// which handles an arrival at a table already shown.
void CServerEvents::FillSeat(int chair, std::int32_t userId, const std::string& name) {
    SeatRecord* seat = state_.seats.MutableSeat(state_.PositionOf(chair));
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    state_.Emit(
        TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
}

void CServerEvents::OnSeatTaken(int chair, std::int32_t userId, const std::string& name) {
    const int position = state_.PositionOf(chair);
    SeatRecord* seat = state_.seats.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->chair = chair;
    seat->userId = userId;
    seat->name = name;
    // Without a start button the newcomer has nothing to press, so he counts as ready on arrival.
    if (state_.noStartButton)
        seat->ready = true;
    state_.Emit(
        TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(userId).WithText(name));
    state_.Redraw(RedrawTarget::Plate, position);
}

// The seat keeps its chair number and loses just its occupant, so the same place can be filled
// again.
void CServerEvents::OnSeatLeft(int chair) {
    const int position = state_.PositionOf(chair);
    SeatRecord* seat = state_.seats.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->userId = 0;
    seat->name.clear();
    // Whoever sits down next has not pressed start.
    state_.readySinceDealEnd[position] = false;
    // During a deal each seat counts as ready (OnGameStart sets this), so someone leaving must not
    // undo it before the deal ends.
    if (!state_.dealRunning) {
        seat->ready = false;
        seat->readyMark = false;
    }
    state_.Emit(TableEvent::Of(TableEventKind::Seat).WithChair(chair).WithId(0));
    state_.Redraw(RedrawTarget::Plate, position);
}

// Drops the table to a state in which nobody is ready and no start can be pressed. The seats'
// occupants are not cleared here.
void CServerEvents::ShowServerAway() {
    state_.Reset(true);
    state_.SetControl(&TableControls::startShown, kStartButton, false);
    state_.readySinceDealEnd.fill(false);
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = state_.seats.MutableSeat(p);
        seat->ready = false;
        seat->readyMark = false;
    }
    state_.Redraw(RedrawTarget::Whole);
}

void CServerEvents::OnTableEntered(bool restore) {
    // Empty seats get their chair number too, before anything below works with the seats.
    for (int p = 0; p < kSeatCount; ++p) {
        if (SeatRecord* seat = state_.seats.MutableSeat(p))
            seat->chair = state_.ChairAt(p);
    }
    if (restore)
        RestoreTable();
    // The deck is put back for a fresh player only: after a restore, RestoreDeckAndSides has
    // already decided from the flags whether the deck is shown.
    if (!state_.watching && !restore) {
        state_.cards.PutDeckBack();
        if (state_.noStartButton) {
            state_.showWait = true;
        } else {
            state_.SetControl(&TableControls::startShown, kStartButton, true);
        }
    }
    if (state_.watching)
        state_.SetControl(&TableControls::lookCardsShown, kLookCardsButton, true);
    state_.Redraw(RedrawTarget::Whole);
}

void CServerEvents::OnPlayerReady(int chair) {
    const int position = state_.PositionOf(chair);
    SeatRecord* seat = state_.seats.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->ready = true;
    seat->readyMark = true;
    // Readiness announced between deals is noted separately from the seat's own flag. OnGameStart
    // wipes these notes, and OnSeatLeft drops the one of the chair that was left.
    if (!state_.dealRunning)
        state_.readySinceDealEnd[position] = true;
    state_.Emit(TableEvent::Of(TableEventKind::SeatReady).WithChair(chair));
    state_.Redraw(RedrawTarget::Plate, position);
}

// Starts a deal in a fixed order: marks of the old deal off, banker and clock set, hands laid out
// and dealt, then the black-five question. The status block must already describe the new deal,
// since banker, turn time and own hand are read from it.
void CServerEvents::OnGameStart() {
    state_.showWait = false;
    state_.readySinceDealEnd.fill(false);
    if (state_.watching)
        state_.ClearTable();
    state_.SetControl(&TableControls::startShown, kStartButton, false);
    for (int p = 0; p < kSeatCount; ++p) state_.seats.MutableSeat(p)->readyMark = false;
    state_.Redraw(RedrawTarget::Whole);

    const int bankerChair = status_.Value(IRoundStatus::kBanker);
    const int bankerPosition = state_.PositionOf(bankerChair);
    // The old marks go before the banker's is set; in the other order this loop would erase it.
    // The auto-play mark is left as it was.
    for (int p = 0; p < kSeatCount; ++p) {
        SeatRecord* seat = state_.seats.MutableSeat(p);
        seat->bankerSide = false;
        seat->blackFive = false;
        seat->ready = true;
    }
    state_.seats.ClearClock();
    if (SeatRecord* banker = state_.seats.MutableSeat(bankerPosition))
        banker->bankerSide = true;
    // The banker is on the banker's side from the start; the partner joins when the black five
    // is shown or played. Flags of the previous deal must not carry over.
    state_.sideFlags.fill(false);
    // A banker chair without a position gives -1, which must not be used as an array index.
    if (bankerPosition >= 0)
        state_.sideFlags[bankerPosition] = true;
    state_.lastPlay = EmptyCardList();
    state_.lastPlayer = -1;
    state_.timeoutCount = 0;

    TurnClock& clock = state_.seats.MutableClock();
    clock.running = true;
    clock.visible = true;
    clock.warnings = true;
    clock.position = bankerPosition;
    // The opening turn gets extra seconds on top of the table's turn time; RestoreTurn sets the
    // clock without them.
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime) + rules::kFirstTurnExtraSeconds;
    // The banker opens the first trick, so there is no play to beat; this agrees with the empty
    // lastPlay above and the true flag in TurnChanged below.
    state_.leading = true;
    state_.dealRunning = true;
    state_.StartTimer(kTurnClockTimer, 1000);

    // Taken as a full list of eleven, so DealStarted also carries the empty entry when the own
    // chair gets ten cards.
    const CardList ownHand = StatusList(status_, IRoundStatus::kOwnHandFirst);
    state_.Emit(TableEvent::Of(TableEventKind::DealStarted)
                    .WithChair(bankerChair)
                    .WithCards(std::vector<std::int32_t>(ownHand.begin(), ownHand.end())));
    state_.Emit(TableEvent::Of(TableEventKind::TurnChanged)
                    .WithPosition(bankerPosition)
                    .WithChair(bankerChair)
                    .WithFlag(true));

    // Layout, preset, dealing is a required order. The layout starts from empty hands and would
    // wipe codes written earlier, and dealing an own slot keeps the code preset there, so the
    // codes must be in place before the first step.
    state_.cards.LayoutNewDeal(state_.watching);
    state_.cards.PresetOwnCodes(ownHand);
    state_.NoteNewDeal(ownHand);
    DealAnimation();
    state_.SetExitRequestsLeft(status_.Value(IRoundStatus::kExitRequestsAllowed));

    // HandCodes returns present cards, and the own slots become present during dealing, so asking
    // before DealAnimation would never find the black five.
    if (!state_.watching && ContainsCard(state_.cards.HandCodes(kOwnPosition), rules::kBlackFive)) {
        state_.awaitingBlackFive = true;
        state_.Emit(TableEvent::Of(TableEventKind::AskBlackFive));
    }
}

// Moves the whole deck into the hands in the model and emits one event per card for the owner to
// show. It also closes the play phase, which stays closed until the black-five decision is settled
// through StartPlayPhase.
void CServerEvents::DealAnimation() {
    state_.playPhase = false;
    state_.noPartner = false;
    // Falls back from the first receiver to the banker and then to the own position, so DealOrder
    // gets a valid start. The start decides the hand sizes: 52 cards round five positions make ten
    // each with two left over, so the first two positions served hold eleven.
    int first = state_.PositionOf(status_.Value(IRoundStatus::kFirstReceiver));
    if (first < 0)
        first = state_.PositionOf(status_.Value(IRoundStatus::kBanker));
    if (first < 0)
        first = kOwnPosition;
    for (const DealStep& step : CCardTable::DealOrder(first)) {
        state_.cards.ApplyDealStep(step);
        state_.Emit(TableEvent::Of(TableEventKind::DealCard)
                        .WithId(step.handSlot)
                        .WithValue(step.deckSlot)
                        .WithPosition(step.position));
        // One sound per own card, ten or eleven in a deal, rather than one for each of the 52.
        if (step.position == kOwnPosition)
            state_.Sound(kSoundDealCard);
    }
    // Sorting waits until the last step, because the steps address hand slots by number and moving
    // cards earlier would put them in the way of later steps.
    for (int p = 0; p < kSeatCount; ++p) state_.cards.SortHand(p);
    state_.cardsOnTable = true;
    // The banker moves first. His turn starts after the sort, so it works on the hand in its final
    // order.
    if (!state_.watching && status_.Value(IRoundStatus::kBanker) == state_.ownChair)
        state_.BeginOwnTurn();
    if (!state_.watching)
        state_.ShowQuickSelect(true);
    state_.SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, true);
    state_.StartTimer(kDecisionWaitTimer, rules::kBlackFiveWaitMs);
    state_.Sound(kSoundDealt);
    state_.Emit(TableEvent::Of(TableEventKind::DealLaidOut));
    // Sent after the sort, so the codes are in the slot order that the hand keeps. Other hands
    // report their face-down codes.
    for (int p = 0; p < kSeatCount; ++p) {
        state_.Emit(TableEvent::Of(TableEventKind::HandLaidOut)
                        .WithPosition(p)
                        .WithCards(state_.cards.HandCodes(p)));
    }
    state_.Redraw(RedrawTarget::Whole);
}

// Turns one play into new state: turn, play to beat, hand, pile, then side marks. The own turn
// starts last because it depends on all of these.
void CServerEvents::OnCardsPlayed(const CardsPlayedNotice& notice) {
    const int a = state_.PositionOf(notice.chair);
    state_.StopTimer(kSilentNeighbourTimer);
    state_.ShowPlayControls(false);
    // Emitted before anything moves, so a listener that looks at the table now still finds the
    // hand and pile from before the play.
    state_.Emit(TableEvent::Of(TableEventKind::CardsPlayed)
                    .WithValue(notice.cardsLeft)
                    .WithPosition(a)
                    .WithChair(notice.chair)
                    .WithCards(notice.cards));
    state_.TurnChange(a, notice.nextChair, notice.nextLeads);
    const int next = state_.PositionOf(notice.nextChair);
    // The next player's pile is from his previous move and goes when his turn comes. A position of
    // -1 is ignored by ClearPlayed.
    state_.cards.ClearPlayed(next);
    state_.Redraw(RedrawTarget::ClearPlayed, next);
    state_.lastPlayer = a;
    // Stored even when the player's chair has no position, since the next play has to beat these
    // cards either way.
    state_.lastPlay = ToCardList(notice.cards);

    if (a >= 0) {
        std::vector<std::int32_t> rest;
        if (state_.cards.IsHandRevealed(a)) {
            // Show which cards left the revealed hand before it closes up.
            if (a == kOwnPosition) {
                // Cards played on the player's behalf were not picked by him, so they are raised
                // first; the pause lets them be seen before the hand closes up.
                state_.SelectCodes(notice.cards);
                state_.Redraw(RedrawTarget::Hand, a);
                state_.Emit(TableEvent::Of(TableEventKind::Pause).WithValue(500));
            }
            // A revealed hand has known codes, so exactly the played ones are taken out.
            rest = WithoutCodes(state_.cards.HandCodes(a), notice.cards);
        } else {
            // A face-down hand is known by its count alone: cardsLeft 7 gives seven hidden
            // entries. The lower limit of 0 matters because -1 cast to size_t would ask for an
            // enormous vector.
            rest.assign(static_cast<std::size_t>(std::max(notice.cardsLeft, 0)), kHiddenCard);
        }
        state_.LayOutHand(a, notice.cardsLeft, rest);

        // The other piles are cleared before this play is laid down and noted, so it belongs to
        // the new trick. The player's own pile is skipped because SetPlayed replaces it just
        // below.
        if (notice.clearOthers) {
            state_.NoteTrickCleared();
            for (int p = 0; p < kSeatCount; ++p) {
                if (p == a)
                    continue;
                state_.cards.ClearPlayed(p);
                state_.Redraw(RedrawTarget::ClearPlayed, p);
            }
        }
        state_.cards.SetPlayed(a, static_cast<int>(notice.cards.size()), notice.cards);
        state_.NotePlay(a, notice.cardsLeft, notice.cards);
        state_.Redraw(RedrawTarget::Played, a);
        state_.Sound(state_.PlaySound(notice.cards), true);
        // A played black five gives away the partner, so the cards are checked at each play.
        state_.CheckBlackFive(a, notice.cards);
    }

    if (next == kOwnPosition && !state_.watching) {
        state_.BeginOwnTurn();
        // TurnChange has already settled who leads. Passing for the player makes sense only when
        // he follows, since a leader has nothing to fail to beat.
        if (!state_.leading)
            state_.CheckAutoPass();
    }
    if (notice.repaintAll)
        state_.Redraw(RedrawTarget::Whole);
}

// Moves the turn on but leaves lastPlay and lastPlayer alone: if A plays and B passes, C still has
// to beat A's cards.
void CServerEvents::OnPassed(int chair, int nextChair, bool nextLeads) {
    state_.StopTimer(kSilentNeighbourTimer);
    state_.Sound(kSoundPass);
    const int from = state_.PositionOf(chair);
    state_.Emit(TableEvent::Of(TableEventKind::Passed).WithPosition(from).WithChair(chair));
    state_.NotePass(from);
    state_.TurnChange(from, nextChair, nextLeads);
    const int next = state_.PositionOf(nextChair);
    state_.cards.ClearPlayed(next);
    state_.Redraw(RedrawTarget::ClearPlayed, next);
    if (next == kOwnPosition && !state_.watching) {
        state_.BeginOwnTurn();
        if (!state_.leading)
            state_.CheckAutoPass();
    }
}

// Shows a chair's cards as its played pile on an otherwise empty table. The hand itself is not
// changed, and the pause after it keeps the cards in view.
void CServerEvents::OnHandShown(int chair, std::span<const std::int32_t> cards) {
    const int a = state_.PositionOf(chair);
    if (a < 0)
        return;
    for (int p = 0; p < kSeatCount; ++p) {
        state_.cards.ClearPlayed(p);
        state_.Redraw(RedrawTarget::ClearPlayed, p);
    }
    // The list may contain empty entries, so its length is not the card count: three cards and
    // eight empty entries give n = 3.
    const int n = static_cast<int>(std::count_if(
        cards.begin(), cards.end(), [](std::int32_t c) { return c != rules::kNoCard; }));
    state_.cards.SetPlayed(a, n, cards);
    state_.Emit(TableEvent::Of(TableEventKind::HandShown)
                    .WithPosition(a)
                    .WithChair(chair)
                    .WithCards(std::vector<std::int32_t>(cards.begin(), cards.end())));
    state_.Redraw(RedrawTarget::Played, a);
    state_.Sound(kSoundHandShown);
    state_.Emit(TableEvent::Of(TableEventKind::Pause).WithValue(2000));
}

void CServerEvents::OnBlackFiveShown(int chair) {
    const int position = state_.PositionOf(chair);
    // A seat already marked is not marked again, so a repeated notice has no second effect. A
    // chair without a position marks nobody, yet the play phase below still starts.
    if (position >= 0 && !state_.seats.Seat(position).blackFive)
        state_.MarkBlackFive(position);
    state_.StartPlayPhase(true);
}

void CServerEvents::OnAutoPlayAllowed() {
    state_.StartPlayPhase(true);
}

// Changes the seat's mark and nothing else; the own auto-play switch is a separate matter, handled
// for a restored table in RestoreDeckAndSides.
void CServerEvents::OnAutoPlayChanged(int chair, bool on) {
    const int position = state_.PositionOf(chair);
    SeatRecord* seat = state_.seats.MutableSeat(position);
    if (seat == nullptr)
        return;
    seat->autoPlay = on;
    state_.Emit(TableEvent::Of(TableEventKind::AutoPlayIcon)
                    .WithPosition(position)
                    .WithChair(chair)
                    .WithFlag(on));
    state_.Redraw(RedrawTarget::Whole);
}

void CServerEvents::OnTableFlag() {
    // Holds for this deal: DealAnimation clears it for the next one, and RestoreTable reads it
    // afresh from the status.
    state_.noPartner = true;
    state_.Emit(TableEvent::Of(TableEventKind::NoPartner));
}

// Ends the deal in stages: reset, clear clock and piles, show the remaining hands, play the sound,
// and last ask for the result box, when the table around it is complete.
void CServerEvents::OnGameResult(const DealResult& result) {
    state_.Reset(true);
    state_.lastResult = result;
    state_.NoteTrickCleared();  // the passes of the last trick mean nothing beside the result
    // Nor do its cards: the result box takes the middle of the table, and cards half under it
    // would only crowd the hands shown around it. Nobody is to move any more either.
    if (state_.seats.Clock().visible) {
        // Saved first, because ClearClock sets the position to -1 and the two redraws would then
        // miss the seat where the clock stood.
        const int clockAt = state_.seats.Clock().position;
        state_.seats.ClearClock();
        state_.Redraw(RedrawTarget::EraseClock, clockAt);
        state_.Redraw(RedrawTarget::Plate, clockAt);
    }
    for (int p = 0; p < kSeatCount; ++p) {
        if (!state_.cards.PlayedCodes(p).empty()) {
            state_.cards.ClearPlayed(p);
            state_.Redraw(RedrawTarget::ClearPlayed, p);
        }
    }
    std::vector<std::int32_t> points(result.points.begin(), result.points.end());
    state_.Emit(TableEvent::Of(TableEventKind::ResultReceived)
                    .WithValue(result.flags)
                    .WithChair(result.firstOut)
                    .WithCards(points));
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const int position = state_.PositionOf(chair);
        if (position < 0)
            continue;
        // Results come by chair while hands lie by position, so the two indexes must not be
        // swapped.
        const CardList& codes = result.remaining[chair];
        state_.cards.SetHandCodes(position, codes);
        state_.cards.SortHand(position);
        // Whatever is left in a hand is turned up, for watchers as well as players.
        state_.cards.SetHandFaceUp(position, true);
        state_.Redraw(RedrawTarget::Hand, position);
        // A black five that was never played is still in someone's hand, so this is the last
        // chance to show who the partner was.
        state_.CheckBlackFive(position, codes);
    }
    constexpr std::int32_t kDrawFlag = 0x2;
    // The draw bit is tested before the points: flags 3 & 2 is 2, so a draw sounds as a draw even
    // with negative points, while flags 1 & 2 is 0 and goes on to the points. Zero points, or an
    // own chair outside 0..4, end in the winning sound.
    if (result.flags & kDrawFlag) {
        state_.Sound(kSoundDraw);
    } else if (state_.ownChair >= 0 && state_.ownChair < kSeatCount &&
               result.points[state_.ownChair] < 0) {
        state_.Sound(kSoundLose);
    } else {
        state_.Sound(kSoundWin);
    }
    state_.Emit(TableEvent::Of(TableEventKind::ShowResult));
}

void CServerEvents::OnAskExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                              const std::string& reason) {
    // A watcher has no vote, so he is neither asked nor reported as having received the request.
    if (state_.watching)
        return;
    state_.SoundDirect(kSoundAsked);
    state_.Emit(TableEvent::Of(TableEventKind::AskExitVote)
                    .WithId(requesterUserId)
                    .WithValue(value)
                    .WithChair(requesterChair)
                    .WithText(reason));
    // Tells the requester that the request arrived; the vote follows.
    requests_.AnswerExit(requesterUserId, requesterChair, value, 2);
}

void CServerEvents::OnLookCards(int chair, std::span<const std::int32_t> cards) {
    // For a watcher, ownChair is the chair he watches; cards of another chair are ignored, and a
    // player never takes his hand from this notice.
    if (!state_.watching || chair != state_.ownChair)
        return;
    const int n = static_cast<int>(std::count_if(
        cards.begin(), cards.end(), [](std::int32_t c) { return c != rules::kNoCard; }));
    // A list that disagrees with the hand shown is dropped: if the chair has played down from
    // eight cards to six, a list of eight no longer describes it.
    if (n != state_.cards.HandCount(kOwnPosition))
        return;
    state_.cards.SetHandCodes(kOwnPosition, cards);
    state_.cards.SortHand(kOwnPosition);
    state_.cards.SetHandFaceUp(kOwnPosition, true);
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    state_.Sound(kSoundLookCards);
    state_.ShowQuickSelect(true);
}

void CServerEvents::OnLookCardsAnswer(std::int32_t watcherUserId, std::int32_t ownUserId,
                                      bool allow) {
    // Just a refusal addressed to this client matters here. When permission is given, the cards
    // themselves arrive through OnLookCards.
    if (!state_.watching || watcherUserId != ownUserId || allow)
        return;
    if (!state_.cards.IsHandRevealed(kOwnPosition))
        return;
    state_.cards.SetHandFaceUp(kOwnPosition, false);
    // Cards picked while they were visible must not stay raised once the hand is face down.
    state_.cards.UnselectAll();
    state_.Redraw(RedrawTarget::Hand, kOwnPosition);
    state_.Sound(kSoundLookCards);
    state_.ShowQuickSelect(false);
}

// Rebuilds the table from the status block alone. Flags of 0 mean that no deal is under way: the
// deck goes back and the method ends before a turn is set up.
void CServerEvents::RestoreTable() {
    const std::int32_t flags = status_.Value(IRoundStatus::kStateFlags);
    const int chairToMove = status_.Value(IRoundStatus::kChairToMove);
    const int p = state_.PositionOf(chairToMove);
    state_.playPhase = status_.Value(IRoundStatus::kPlayPhaseBegun) != 0;
    state_.noPartner = status_.Value(IRoundStatus::kNoPartner) != 0;
    // The status holds the allowance and the number used: 3 allowed and 1 made leave 2.
    state_.SetExitRequestsLeft(status_.Value(IRoundStatus::kExitRequestsAllowed) -
                               status_.Value(IRoundStatus::kExitRequestsMade));
    state_.Emit(TableEvent::Of(TableEventKind::Restored)
                    .WithValue(flags)
                    .WithPosition(p)
                    .WithChair(chairToMove));
    RestoreTrick(flags);
    RestoreHands();
    // Comes after the trick and the hands, because after a restore those are the only cards known
    // to have been seen.
    state_.NoteRestored();
    RestoreDeckAndSides(flags);
    // The seat board's part.
    RestoreAutoPlayMarks();
    if (flags == 0)
        return;
    RestoreTurn(p, chairToMove);
}

// The cards on the table: the trick's last play when one is open.
void CServerEvents::RestoreTrick(std::int32_t flags) {
    for (int position = 0; position < kSeatCount; ++position) state_.cards.ClearPlayed(position);
    state_.lastPlay = EmptyCardList();
    state_.lastPlayer = -1;
    // Without the trick bit the defaults above remain, an empty play and no player, which is how a
    // table with nothing to beat looks.
    if (flags & IRoundStatus::kTrickBit) {
        CardList played = EmptyCardList();
        for (int k = 0; k < kHandSlots; ++k) {
            played[k] = status_.Value(IRoundStatus::kLastPlayFirst + k);
        }
        const int playedBy = state_.PositionOf(status_.Value(IRoundStatus::kLastPlayer));
        // An unplaceable player gives -1, and SetPlayed ignores it; the cards are still kept below
        // as the play to beat.
        state_.cards.SetPlayed(playedBy, CardCount(played), played);
        state_.lastPlay = played;
        state_.lastPlayer = playedBy;
    }
}

// Every hand's count; the own hand's cards unless the client watches.
void CServerEvents::RestoreHands() {
    // Sets the hands' attributes first; the counts and codes are then filled into prepared slots.
    state_.cards.PrepareHands(state_.watching);
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const int position = state_.PositionOf(chair);
        if (position < 0)
            continue;
        const int n = status_.Value(IRoundStatus::kHandCountFirst + chair);
        if (position == kOwnPosition && !state_.watching) {
            std::vector<std::int32_t> own;
            for (int k = 0; k < kHandSlots; ++k) {
                const std::int32_t code = status_.Value(IRoundStatus::kOwnHandFirst + k);
                if (code != rules::kNoCard)
                    own.push_back(code);
            }
            // The own count is taken from the codes found, not from the status count, so the two
            // cannot disagree: four codes among eleven entries give a hand of four.
            state_.cards.SetHandCount(position, static_cast<int>(own.size()), own);
            state_.cards.SortHand(position);
        } else {
            // With no codes to pass, the hand is known by its size alone; a watcher's view of the
            // watched hand is restored this way too.
            state_.cards.SetHandCount(position, n, {});
        }
        state_.Emit(TableEvent::Of(TableEventKind::HandLaidOut)
                        .WithPosition(position)
                        .WithCards(state_.cards.HandCodes(position)));
    }
}

// A deal under way takes the deck off the table and, for a player, the sides and the play
// phase with his own auto-play switch.
void CServerEvents::RestoreDeckAndSides(std::int32_t flags) {
    if (flags == 0) {
        state_.cards.PutDeckBack();
    } else {
        state_.cards.EmptyDeck();
        state_.cardsOnTable = true;
        if (!state_.watching) {
            // The partner's side comes from the status itself: the seat marks it would be read
            // from are only set below.
            const int banker = state_.PositionOf(status_.Value(IRoundStatus::kBanker));
            // Either mark is enough. When neither is set the partner stays -1, which matches no
            // position, so the holder is not given away early.
            const bool shown = status_.Value(IRoundStatus::kBlackFiveShownA) != 0 ||
                               status_.Value(IRoundStatus::kBlackFiveShownB) != 0;
            const int partner =
                shown ? state_.PositionOf(status_.Value(IRoundStatus::kBlackFiveChair)) : -1;
            for (int position = 0; position < kSeatCount; ++position) {
                // With the banker at position 1 and a shown partner at 3, positions 1 and 3 become
                // true and the others false, unless a seat already carries the black-five mark.
                state_.sideFlags[position] = position == banker || position == partner ||
                                             state_.seats.Seat(position).blackFive;
            }
            // Follows the side flags, so they are settled before the play phase begins.
            state_.BeginPlayPhase();
            if (status_.Value(IRoundStatus::kAutoPlayFirst + state_.ownChair) != 0)
                state_.SwitchAutoPlayOn(false);
            state_.ShowQuickSelect(true);
        }
    }
}

void CServerEvents::RestoreAutoPlayMarks() {
    for (int chair = 0; chair < kSeatCount; ++chair) {
        // MutableSeat gives nullptr for a chair without a position, so such a chair is skipped.
        SeatRecord* seat = state_.seats.MutableSeat(state_.PositionOf(chair));
        if (seat != nullptr)
            seat->autoPlay = status_.Value(IRoundStatus::kAutoPlayFirst + chair) != 0;
    }
}

// The turn clock and the seat marks of a running deal, and the turn of the chair to move.
void CServerEvents::RestoreTurn(int p, int chairToMove) {
    TurnClock& clock = state_.seats.MutableClock();
    clock.running = true;
    // If the chair to move has no position there is no seat to show the clock at, so it runs
    // hidden.
    clock.visible = p >= 0;
    clock.warnings = true;
    clock.position = p;
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime);
    // The status states the opposite: 0 there means that the player to move does not follow, so he
    // leads.
    state_.leading = status_.Value(IRoundStatus::kPlayerToMoveFollows) == 0;
    // Tested before the flag is set below. A restore in the middle of a deal this client already
    // had running must not start the clock timer again.
    if (!state_.dealRunning)
        state_.StartTimer(kTurnClockTimer, 1000);
    state_.dealRunning = true;
    for (int position = 0; position < kSeatCount; ++position) {
        state_.seats.MutableSeat(position)->ready = true;
    }
    if (SeatRecord* banker =
            state_.seats.MutableSeat(state_.PositionOf(status_.Value(IRoundStatus::kBanker)))) {
        banker->bankerSide = true;
    }
    if (status_.Value(IRoundStatus::kBlackFiveShownA) != 0 ||
        status_.Value(IRoundStatus::kBlackFiveShownB) != 0) {
        if (SeatRecord* seat = state_.seats.MutableSeat(
                state_.PositionOf(status_.Value(IRoundStatus::kBlackFiveChair)))) {
            // A shown black five makes its holder the banker's partner, so the seat gets both
            // marks.
            seat->blackFive = true;
            seat->bankerSide = true;
        }
    }
    state_.Emit(TableEvent::Of(TableEventKind::TurnChanged)
                    .WithPosition(p)
                    .WithChair(chairToMove)
                    .WithFlag(state_.leading));
    // Last, because the own turn relies on the hand, the play to beat and `leading`, all restored
    // by now.
    if (p == kOwnPosition && !state_.watching)
        state_.BeginOwnTurn();
}

}  // namespace kelt::table
