// Rebuilding the table from the server's status after a resume, a watch or a lost step.
#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

// Drops the local picture and rebuilds it from the status the server holds. Reset runs before the
// fetch, so the old picture's timers and questions are gone when RestoreTable fills in the new
// one. If the fetch fails nothing is restored and the client is restarted.
void CTableModel::ResyncTable() {
    if (requests_.ConnectionEnded()) {
        // Not a picture gone wrong: the deal still runs as far as the table knows, so that the
        // lost connection is told as one in a deal (and its seat is taken back for it).
        return;
    }
    Reset(false);
    if (requests_.FetchTableStatus()) {
        // Value 1 says that a fresh status has arrived and goes out ahead of the events
        // RestoreTable sends; value 0 below means that none came and a restart follows.
        Emit(TableEvent::Of(TableEventKind::Resync).WithValue(1));
        RestoreTable();
        Redraw(RedrawTarget::Whole);
        return;
    }
    Emit(TableEvent::Of(TableEventKind::Resync).WithValue(0));
    requests_.RestartClient();
}

// Works through the status in a fixed order: played cards, hands, counter, sides and auto-play,
// then seats and turn. The own turn opens last because its buttons depend on the clock, the lead,
// the last play and the play phase set before it.
void CTableModel::RestoreTable() {
    // Kept in a local so that the tests below judge the fetched value, even after BeginPlayPhase
    // has written kPlayBit over the flags in the status.
    const std::int32_t flags = status_.Value(IRoundStatus::kStateFlags);
    const int chairToMove = status_.Value(IRoundStatus::kChairToMove);
    const int p = PositionOf(chairToMove);
    playPhase_ = status_.Value(IRoundStatus::kPlayPhaseBegun) != 0;
    noPartner_ = status_.Value(IRoundStatus::kNoPartner) != 0;
    SetExitRequestsLeft(status_.Value(IRoundStatus::kExitRequestsAllowed) -
                        status_.Value(IRoundStatus::kExitRequestsMade));
    Emit(TableEvent::Of(TableEventKind::Restored)
             .WithValue(flags)
             .WithPosition(p)
             .WithChair(chairToMove));

    for (int position = 0; position < kSeatCount; ++position) cards_.ClearPlayed(position);
    // Without kTrickBit there is no play to beat, and these empty values stay.
    lastPlay_ = EmptyCardList();
    lastPlayer_ = -1;
    if (flags & IRoundStatus::kTrickBit) {
        CardList played = EmptyCardList();
        for (int k = 0; k < kHandSlots; ++k) {
            played[k] = status_.Value(IRoundStatus::kLastPlayFirst + k);
        }
        const int playedBy = PositionOf(status_.Value(IRoundStatus::kLastPlayer));
        cards_.SetPlayed(playedBy, CardCount(played), played);
        lastPlay_ = played;
        lastPlayer_ = playedBy;
    }

    cards_.PrepareHands(watching_);
    for (int chair = 0; chair < kSeatCount; ++chair) {
        const int position = PositionOf(chair);
        if (position < 0)
            continue;
        // This count serves the hands laid face down, without codes. The own hand is counted from
        // its filled slots instead, so three codes among empty slots give a count of 3.
        const int n = status_.Value(IRoundStatus::kHandCountFirst + chair);
        if (position == kOwnPosition && !watching_) {
            std::vector<std::int32_t> own;
            for (int k = 0; k < kHandSlots; ++k) {
                const std::int32_t code = status_.Value(IRoundStatus::kOwnHandFirst + k);
                if (code != rules::kNoCard)
                    own.push_back(code);
            }
            cards_.SetHandCount(position, static_cast<int>(own.size()), own);
            cards_.SortHand(position);
        } else {
            cards_.SetHandCount(position, n, {});
        }
        Emit(TableEvent::Of(TableEventKind::HandLaidOut)
                 .WithPosition(position)
                 .WithCards(cards_.HandCodes(position)));
    }

    // Hands and played cards must be in place by now: the counter starts from the own hand and
    // then takes in what lies before each position.
    NoteRestored();
    if (flags == 0) {
        cards_.PutDeckBack();
    } else {
        cards_.EmptyDeck();
        cardsOnTable_ = true;
        if (!watching_) {
            // The partner's side comes from the status itself: the seat marks it would be read
            // from are only set below.
            const int banker = PositionOf(status_.Value(IRoundStatus::kBanker));
            const bool shown = status_.Value(IRoundStatus::kBlackFiveShownA) != 0 ||
                               status_.Value(IRoundStatus::kBlackFiveShownB) != 0;
            const int partner =
                shown ? PositionOf(status_.Value(IRoundStatus::kBlackFiveChair)) : -1;
            for (int position = 0; position < kSeatCount; ++position) {
                sideFlags_[position] =
                    position == banker || position == partner || seats_.Seat(position).blackFive;
            }
            BeginPlayPhase();
            // Must follow BeginPlayPhase, which switches auto-play off; in the other order a
            // player on auto-play would lose it here.
            if (status_.Value(IRoundStatus::kAutoPlayFirst + ownChair_) != 0)
                OnAutoPlayOn();
            ShowQuickSelect(true);
        }
    }

    // The seat board's part.
    for (int chair = 0; chair < kSeatCount; ++chair) {
        SeatRecord* seat = seats_.MutableSeat(PositionOf(chair));
        if (seat != nullptr)
            seat->autoPlay = status_.Value(IRoundStatus::kAutoPlayFirst + chair) != 0;
    }
    if (flags == 0)
        return;
    TurnClock& clock = seats_.MutableClock();
    clock.running = true;
    // A chair to move outside 0..4 gives p = -1, and the clock then runs without being shown.
    clock.visible = p >= 0;
    clock.warnings = true;
    clock.position = p;
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime);
    leading_ = status_.Value(IRoundStatus::kPlayerToMoveFollows) == 0;
    // dealRunning_ stands for the running one-second timer, so a restore in mid-deal does not
    // start it twice. After a resync Reset has cleared it, and the timer starts afresh.
    if (!dealRunning_)
        StartTimer(kTurnClockTimer, 1000);
    dealRunning_ = true;
    for (int position = 0; position < kSeatCount; ++position) {
        seats_.MutableSeat(position)->ready = true;
    }
    if (SeatRecord* banker = seats_.MutableSeat(PositionOf(status_.Value(IRoundStatus::kBanker)))) {
        banker->bankerSide = true;
    }
    if (status_.Value(IRoundStatus::kBlackFiveShownA) != 0 ||
        status_.Value(IRoundStatus::kBlackFiveShownB) != 0) {
        if (SeatRecord* seat =
                seats_.MutableSeat(PositionOf(status_.Value(IRoundStatus::kBlackFiveChair)))) {
            seat->blackFive = true;
            seat->bankerSide = true;
        }
    }
    Emit(TableEvent::Of(TableEventKind::TurnChanged)
             .WithPosition(p)
             .WithChair(chairToMove)
             .WithFlag(leading_));
    if (p == kOwnPosition && !watching_)
        BeginOwnTurn();
}

}  // namespace kelt::table
