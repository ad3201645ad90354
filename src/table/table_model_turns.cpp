// Plays, passes, the turn and its clock.
#include <algorithm>

#include "table/play_rules.h"
#include "table/table_model.h"

namespace kelt::table {

namespace {

// A rejected play is retried once with the server's cards; a second rejection resynchronises.
constexpr int kMaxPlayRetries = 1;

// Takes away one copy for each played code and keeps the order of the rest: hand {5, 5, 9} with
// {5} played gives {5, 9}. A played code that is not in the hand has no effect.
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

}  // namespace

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

// Moves the clock to the next seat and gives it the full turn time again. A negative fromPosition
// skips erasing the old clock; the own play and the own pass use -1 because they have already
// asked for that redraw. leading_ is set here, so code that depends on who leads the new turn must
// run after this call.
void CTableModel::TurnChange(int fromPosition, int nextChair, bool leading) {
    if (fromPosition >= 0)
        Redraw(RedrawTarget::EraseClock, fromPosition);
    TurnClock& clock = seats_.MutableClock();
    clock.position = PositionOf(nextChair);
    clock.secondsLeft = status_.Value(IRoundStatus::kTurnTime);
    clock.visible = true;
    leading_ = leading;
    NoteTurn(clock.position, leading);
    Emit(TableEvent::Of(TableEventKind::TurnChanged)
             .WithPosition(clock.position)
             .WithChair(nextChair)
             .WithFlag(leading));
}

// Reports leading_ with the event, so TurnChange or RestoreTable must have set it before.
void CTableModel::BeginOwnTurn() {
    if (watching_)
        return;
    ShowPlayControls(true);
    Emit(TableEvent::Of(TableEventKind::OwnTurn).WithPosition(kOwnPosition).WithFlag(leading_));
}

void CTableModel::LayOutHand(int position, int n, std::span<const std::int32_t> codes) {
    cards_.SetHandCount(position, n, codes);
    cards_.SortHand(position);
    Emit(TableEvent::Of(TableEventKind::HandLaidOut)
             .WithPosition(position)
             .WithCards(cards_.HandCodes(position)));
    Redraw(RedrawTarget::Hand, position);
    Redraw(RedrawTarget::Plate, position);
}

// Applies a play reported for a chair: the turn moves first, then the player's hand shrinks and
// the pile is laid. If the chair has no position here, the hand and pile steps are skipped, but
// the turn still moves on.
void CTableModel::OnCardsPlayed(const CardsPlayedNotice& notice) {
    const int a = PositionOf(notice.chair);
    // A reported play means the awaited seat is no longer silent, so the table must not act for it
    // when this timer would run out.
    StopTimer(kSilentNeighbourTimer);
    ShowPlayControls(false);
    Emit(TableEvent::Of(TableEventKind::CardsPlayed)
             .WithValue(notice.cardsLeft)
             .WithPosition(a)
             .WithChair(notice.chair)
             .WithCards(notice.cards));
    TurnChange(a, notice.nextChair, notice.nextLeads);
    const int next = PositionOf(notice.nextChair);
    // The next seat's old pile goes now, because that seat is about to act.
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    lastPlayer_ = a;
    lastPlay_ = ToCardList(notice.cards);

    if (a >= 0) {
        std::vector<std::int32_t> rest;
        if (cards_.IsHandRevealed(a)) {
            // Show which cards left the revealed hand before it closes up.
            if (a == kOwnPosition) {
                // Selecting the played cards lifts them out for half a second before LayOutHand
                // replaces the hand. This is done for the own hand only.
                SelectCodes(notice.cards);
                Redraw(RedrawTarget::Hand, a);
                Emit(TableEvent::Of(TableEventKind::Pause).WithValue(500));
            }
            rest = WithoutCodes(cards_.HandCodes(a), notice.cards);
        } else {
            // Only the number of cards is known for a closed hand, so it is filled with that many
            // hidden cards. The max matters: a count of -1 cast to size_t would ask for an
            // enormous vector.
            rest.assign(static_cast<std::size_t>(std::max(notice.cardsLeft, 0)), kHiddenCard);
        }
        LayOutHand(a, notice.cardsLeft, rest);

        if (notice.clearOthers) {
            NoteTrickCleared();
            for (int p = 0; p < kSeatCount; ++p) {
                // The player's own pile is left out here, as SetPlayed replaces it just below.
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

    if (next == kOwnPosition && !watching_) {
        // Relies on TurnChange having updated leading_ above. The auto-pass check is for followers
        // only, since OnPass does nothing for a leader.
        BeginOwnTurn();
        if (!leading_)
            CheckAutoPass();
    }
    if (notice.repaintAll)
        Redraw(RedrawTarget::Whole);
}

// Like OnCardsPlayed without a hand or pile to update: the pass is noted while the turn is still
// the passer's, then the turn moves and the next seat's pile is cleared.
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
    // The span may hold empty slots. Three cards and two kNoCard entries give n = 3, while the
    // whole span is still handed to SetPlayed.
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

void CTableModel::OnPlay() {
    PlaySelection(0);
}

// Sends the selected cards and changes the table only after the request succeeds. A refusal that
// names cards gets one more try with those; any other failure rebuilds the table from the status.
// `depth` counts the tries so far, starting at 0 from OnPlay.
void CTableModel::PlaySelection(int depth) {
    if (watching_ || !IsValidPlay())
        return;
    // Copied before anything changes: LayOutHand replaces the hand that holds the selection, yet
    // the sound, the pile and the black five check still need these codes.
    const std::vector<std::int32_t> codes = cards_.SelectedCodes();
    const bool led = leading_;
    std::vector<std::int32_t> serverHand;
    int nextChair = -1;
    bool nextLeads = false;
    if (!requests_.PlayCards(codes, serverHand, nextChair, nextLeads)) {
        // At depth 0 the test 0 < 1 allows a retry. At depth 1 it fails, so a second refusal ends
        // in ResyncTable and the recursion cannot go on.
        if (!serverHand.empty() && depth < kMaxPlayRetries) {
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
    std::vector<std::int32_t> rest;
    // The new hand is what was not selected, so the selection must stay untouched between the
    // request and this loop.
    for (const CardSlot& slot : cards_.Hand(kOwnPosition)) {
        if (slot.present && !slot.selected)
            rest.push_back(slot.code);
    }
    LayOutHand(kOwnPosition, static_cast<int>(rest.size()), rest);
    Sound(PlaySound(codes));
    if (led) {
        NoteTrickCleared();
        // A lead starts a new trick, so the other piles go. The loop stops below kOwnPosition, and
        // the own pile is set a few steps later.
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
    // Comes after the uses of `led`, and replaces leading_ with the value for the next player.
    TurnChange(-1, nextChair, nextLeads);
    const int next = PositionOf(nextChair);
    cards_.ClearPlayed(next);
    Redraw(RedrawTarget::ClearPlayed, next);
    CheckBlackFive(kOwnPosition, codes);
}

// Replaces the selection with the hand cards named by the server and sends it again. PlaySelection
// repeats its full check, so if the new selection is not a valid play, nothing is sent.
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

void CTableModel::OnPass() {
    // A waiting auto-pass is cancelled before any other test, so a pass made by hand is not
    // followed by a second one from the timer.
    if (autoPassPending_) {
        StopTimer(kAutoPassTimer);
        autoPassPending_ = false;
    }
    // The leader has nothing to pass on and must play; OnTurnTimeout picks a card for that case.
    if (watching_ || seats_.Clock().position != kOwnPosition || leading_)
        return;
    int nextChair = -1;
    bool nextLeads = false;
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

// The turn clock repeats, while the other timers are stopped as they fire and so act once per
// start.
void CTableModel::OnTimer(int id) {
    switch (id) {
        case kTurnClockTimer:
            OnTurnClockTick();
            break;
        case kSilentNeighbourTimer:
            OnSilentNeighbourTimer();
            break;
        case kAutoPassTimer:
            // The flag is tested as well as the timer id, so a tick that arrives after OnPass
            // cancelled the wait does nothing.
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
            SetControl(&TableControls::decisionWaitShown, kDecisionWaitPicture, false);
            if (!playPhase_)
                StartPlayPhase(false);
            break;
        default:
            break;
    }
}

// Counting ends at zero: the tick from 1 to 0 calls OnTurnTimeout, and later ticks return early
// until TurnChange sets a new time. One turn therefore times out once.
void CTableModel::OnTurnClockTick() {
    TurnClock& clock = seats_.MutableClock();
    if (offline_ || !clock.running || clock.secondsLeft <= 0)
        return;
    --clock.secondsLeft;
    Redraw(RedrawTarget::Clock, clock.position);
    // The last seconds of the own turn, 6 down to 0, each have their own sound, found by adding
    // the seconds left to the base number.
    if (clock.warnings && clock.secondsLeft < 7 && clock.position == kOwnPosition) {
        Sound(kSoundClockBase + clock.secondsLeft);
    }
    if (clock.secondsLeft == 0)
        OnTurnTimeout();
}

void CTableModel::OnTurnTimeout() {
    if (watching_ || offline_ || !dealRunning_)
        return;
    const int position = seats_.Clock().position;
    // Position 0 is the seat of the next chair after the own one. It gets 5000 ms more before this
    // client acts for it; a timeout at any other foreign seat is left alone.
    if (position == 0) {
        StartTimer(kSilentNeighbourTimer, 5000);
        return;
    }
    if (position != kOwnPosition)
        return;
    // A leader cannot pass, so one card is played instead; a follower passes.
    if (leading_) {
        SelectWeakest();
        OnPlay();
    } else {
        OnPass();
    }
    if (status_.Value(IRoundStatus::kAutoPlayAfterTimeouts) != 0 && !watching_) {
        ++timeoutCount_;
        // Tested for exactly 2, so a third or later timeout does not switch auto-play on again.
        if (timeoutCount_ == 2) {
            BeginPlayPhase();
            OnAutoPlayOn();
        }
    }
}

void CTableModel::OnSilentNeighbourTimer() {
    StopTimer(kSilentNeighbourTimer);
    const TurnClock& clock = seats_.Clock();
    // The state is tested again because it may have changed during the wait. Seconds above zero
    // mean that a new turn has begun, so there is nothing to do for the neighbour.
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

void CTableModel::SelectWeakest() {
    cards_.UnselectAll();
    const int last = cards_.LastPresent(kOwnPosition);
    if (last >= 0)
        cards_.SetSelected(last, true);
    EmitSelection();
}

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
