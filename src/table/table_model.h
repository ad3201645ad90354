#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/card_counter.h"
#include "table/card_table.h"
#include "table/hand_selection.h"
#include "table/hint_cycle.h"
#include "table/play_block.h"
#include "table/seat_board.h"
#include "table/table_event.h"
#include "table/table_requests.h"
#include "table/trick_marks.h"

namespace kelt::table {

// GN_CARDS_PLAYED as the table reads it.
struct CardsPlayedNotice {
    int chair = -1;
    int nextChair = -1;
    bool nextLeads = false;
    int cardsLeft = 0;
    bool clearOthers = false;
    bool repaintAll = false;
    std::vector<std::int32_t> cards;
};

// GN_GAME_RESULT as the table reads it (the result box reads the record for its text).
struct DealResult {
    std::int32_t flags = 0;
    std::array<std::int32_t, kSeatCount> points{};  // by chair
    std::array<std::int32_t, kSeatCount> silver{};  // by chair
    int firstOut = -1;
    std::array<CardList, kSeatCount> remaining{};  // by chair
};

// Visibility and enabling of the table's controls; changes are also sent as Control events.
struct TableControls {
    bool startShown = false;
    bool playShown = false;
    bool playEnabled = false;
    bool passEnabled = false;
    bool quickSelectShown = false;
    bool autoPlayOnShown = false;
    bool autoPlayOffShown = false;
    bool decisionWaitShown = false;
    bool lookCardsShown = false;
};

enum class CursorChoice { Arrow, Hand };

// The table as this client knows it, without any drawing: seats, card slots, the turn and its
// clock, selection, the play checks and the reactions to the server's game notifications.
// Timers, sounds, pauses and repaints leave as events through the sink; requests go out through
// ITableRequests. Every call runs on the owner's thread.
class CTableModel {
public:
    CTableModel(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status);

    // Identity, room and the user's settings. A watcher's own chair is the chair watched.
    void SetIdentity(int ownChair, bool watching);
    void SetNoStartButtonRoom(bool noStartButton) { noStartButton_ = noStartButton; }
    void SetOffline(bool offline) { offline_ = offline; }
    void SetCardSpacing(int spacing) { cards_.SetCardSpacing(spacing); }
    void SetExitRequestsLeft(int left);

    // What the server says (table_model_events.cpp, table_model_restore.cpp).
    // Seats, from the roster and the player events.
    void FillSeat(int chair, std::int32_t userId, const std::string& name);
    void OnSeatTaken(int chair, std::int32_t userId, const std::string& name);
    void OnSeatLeft(int chair);
    // The table was entered; `restore` when a running game was resumed or the client watches.
    void OnTableEntered(bool restore);
    // Game notifications.
    void OnPlayerReady(int chair);
    void OnGameStart();  // the round status already holds the deal
    void OnCardsPlayed(const CardsPlayedNotice& notice);
    void OnPassed(int chair, int nextChair, bool nextLeads);
    void OnHandShown(int chair, std::span<const std::int32_t> cards);
    void OnBlackFiveShown(int chair);
    void OnAutoPlayAllowed();
    void OnAutoPlayChanged(int chair, bool on);
    void OnTableFlag();
    void OnGameResult(const DealResult& result);
    void OnAskExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                   const std::string& reason);
    void OnLookCards(int chair, std::span<const std::int32_t> cards);
    void OnLookCardsAnswer(std::int32_t watcherUserId, std::int32_t ownUserId, bool allow);
    void OnConnectionLost() { ResetTable(); }
    // Rebuilding from the server's status.
    void ResetTable() { Reset(true); }
    // The server went away: the table it kept is gone with it, nobody there is ready any more
    // and there is nothing to start until the seat is entered again.
    void ShowServerAway();
    void ResyncTable();
    void RestoreTable();

    // What the user does (table_model_actions.cpp, table_model_select.cpp).
    void OnStart();
    void OnPlay();
    void OnPass();
    void OnQuickSelect(QuickSelectKind kind);
    // Points are relative to the own hand's area; `inHand` tells whether they lie inside it.
    void OnLButtonDown(bool inHand, int x, int y);
    CursorChoice OnMouseMove(bool inHand, int x, int y, bool leftHeld);
    void OnRButtonDown(bool inHand, int x, int y);
    void ClearSelection();
    // Selects exactly these own cards (a computer player's choice), the rest unselected.
    void SelectCodes(std::span<const std::int32_t> codes);
    void OnAutoPlayOn();
    void OnAutoPlayOff();
    void AnswerBlackFive(bool show);
    void VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value, bool agree);
    void ClearTable();  // after the result box
    // The hint button: selects the next play of the own hand for this table, round and round.
    void OnHint();
    bool HintAvailable();

    // The turn clock and automatic play (table_model_auto.cpp).
    void OnTimer(int id);
    bool FindBeatingPlay(std::vector<std::int32_t>& codes);
    void AutoPlayStep();
    void CheckAutoPass();

    // Rules questions on the current state.
    bool IsValidPlay();  // beeps when asked before the play phase
    bool IsValidPlayQuiet() const;
    bool CanPass() const { return !leading_; }
    // Why the current selection cannot be played (None when it can).
    PlayBlock CurrentPlayBlock() const;
    const CTrickMarks& Marks() const { return marks_; }
    const CCardCounter& Counter() const { return counter_; }

    // State for drawing and for tests.
    const CSeatBoard& Seats() const { return seats_; }
    const CCardTable& Cards() const { return cards_; }
    const TableControls& Controls() const { return controls_; }
    int OwnChair() const { return ownChair_; }
    int BankerChair() const { return status_.Value(IRoundStatus::kBanker); }
    bool Watching() const { return watching_; }
    bool Leading() const { return leading_; }
    bool PlayPhase() const { return playPhase_; }
    const CardList& LastPlay() const { return lastPlay_; }
    int LastPlayer() const { return lastPlayer_; }
    const std::array<bool, kSeatCount>& SideFlags() const { return sideFlags_; }
    bool NoPartner() const { return noPartner_; }
    bool AutoPlayOn() const { return autoPlayOn_; }
    const std::array<bool, 4>& QuickSelectToggles() const { return quickToggles_; }
    int ExitRequestsLeft() const { return exitRequestsLeft_; }
    bool CardsOnTable() const { return cardsOnTable_; }
    bool ShowWait() const { return showWait_; }
    bool DealRunning() const { return dealRunning_; }
    bool AwaitingBlackFive() const { return awaitingBlackFive_; }
    int TimeoutCount() const { return timeoutCount_; }
    const DealResult& LastResult() const { return lastResult_; }

    // A table its owner composes instead of playing it (the deal replay) writes the slots,
    // seats and marks directly; a played table never calls these.
    CCardTable& ComposedCards() { return cards_; }
    CSeatBoard& ComposedSeats() { return seats_; }
    CTrickMarks& ComposedMarks() { return marks_; }
    void SetComposedCardsOnTable(bool on) { cardsOnTable_ = on; }

    // The position of a chair seen from this client (-1 for anything but 0..4).
    int PositionOf(int chair) const;
    int ChairAt(int position) const;

private:
    void Emit(TableEvent event);
    // Stops every table timer and question; a resync keeps the server's auto-play switch so
    // that the status it fetches next still holds it.
    void Reset(bool switchServerAutoPlayOff);
    void Sound(int id, bool wait = false);
    // Heard even when "Silence" is set (the exit vote's call for attention).
    void SoundDirect(int id);
    void Redraw(RedrawTarget target, int position = -1);
    void StartTimer(int id, int ms);
    void StopTimer(int id);
    void SetControl(bool TableControls::*field, int id, bool shown, bool enabled = true);
    void SetPlayButtonEnabled(bool enabled);
    void ShowPlayControls(bool show);
    void ShowQuickSelect(bool show);
    void HideAutoPlayButtons();

    void TurnChange(int fromPosition, int nextChair, bool leading);
    void BeginOwnTurn();
    void CheckBlackFive(int position, std::span<const std::int32_t> codes);
    void MarkBlackFive(int position);
    void BeginPlayPhase();
    void StartPlayPhase(bool withSound);
    void SwitchAutoPlayOff(bool sendRequest);
    void SwitchAutoPlayOn(bool byTimeouts);
    void OnTurnClockTick();
    void OnTurnTimeout();
    void OnSilentNeighbourTimer();
    void PlayRejectedSelection(const std::vector<std::int32_t>& serverHand, int depth);
    void PlaySelection(int depth);
    void DealAnimation();
    void SelectWeakest();
    void LayOutHand(int position, int n, std::span<const std::int32_t> codes);
    void EmitSelection();
    int PlaySound(std::span<const std::int32_t> cards) const;
    // Pass marks, places, the counter and the hint follow the deal through these.
    void NoteNewDeal(std::span<const std::int32_t> ownHand);
    void NoteRestored();
    void NoteTurn(int position, bool leading);
    void NotePlay(int position, int cardsLeft, std::span<const std::int32_t> codes);
    void NotePass(int position);
    void NoteTrickCleared();
    std::vector<std::int32_t> SearchedBeatingPlay() const;

    ITableEventSink& sink_;
    ITableRequests& requests_;
    IRoundStatus& status_;

    int ownChair_ = 0;
    bool watching_ = false;
    bool noStartButton_ = false;
    bool offline_ = false;

    CSeatBoard seats_;
    CCardTable cards_;
    CHandSelection selection_;
    TableControls controls_;

    bool leading_ = false;
    bool playPhase_ = false;
    CardList lastPlay_ = EmptyCardList();
    int lastPlayer_ = -1;
    std::array<bool, kSeatCount> sideFlags_{};
    bool noPartner_ = false;
    bool autoPlayOn_ = false;
    std::array<bool, 4> quickToggles_{};
    int exitRequestsLeft_ = 0;
    bool cardsOnTable_ = false;
    bool showWait_ = false;
    bool dealRunning_ = false;  // the turn clock timer runs
    bool autoPassPending_ = false;
    bool awaitingBlackFive_ = false;
    int timeoutCount_ = 0;
    // Seats whose ready notice came after the deal ended (by position): the result box may
    // still be open then, and clearing the table must not wipe them.
    std::array<bool, kSeatCount> readySinceDealEnd_{};
    CTrickMarks marks_;
    CCardCounter counter_;
    CHintCycle hint_;
    DealResult lastResult_;
};

}  // namespace kelt::table
