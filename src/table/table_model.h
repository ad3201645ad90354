#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/server_events.h"
#include "table/table_event.h"
#include "table/table_requests.h"
#include "table/table_state.h"
#include "table/user_actions.h"

namespace kelt::table {

// The table as this client knows it, without any drawing: seats, card slots, the turn and its
// clock, selection, the play checks and the reactions to the server's game notifications.
// One shared state (CTableState) is changed by what the server says (CServerEvents) and by
// what the user does (CUserActions); this is the face its owners call. Timers, sounds, pauses
// and repaints leave as events through the sink; requests go out through ITableRequests. Every
// call runs on the owner's thread.
class CTableModel {
public:
    CTableModel(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status);

    // Identity, room and the user's settings. A watcher's own chair is the chair watched.
    void SetIdentity(int ownChair, bool watching) { state_.SetIdentity(ownChair, watching); }
    void SetNoStartButtonRoom(bool noStartButton) { state_.noStartButton = noStartButton; }
    void SetOffline(bool offline) { state_.offline = offline; }
    void SetCardSpacing(int spacing) { state_.cards.SetCardSpacing(spacing); }
    void SetExitRequestsLeft(int left) { state_.SetExitRequestsLeft(left); }

    // What the server says.
    void FillSeat(int chair, std::int32_t userId, const std::string& name) {
        events_.FillSeat(chair, userId, name);
    }
    void OnSeatTaken(int chair, std::int32_t userId, const std::string& name) {
        events_.OnSeatTaken(chair, userId, name);
    }
    void OnSeatLeft(int chair) { events_.OnSeatLeft(chair); }
    void OnTableEntered(bool restore) { events_.OnTableEntered(restore); }
    void OnPlayerReady(int chair) { events_.OnPlayerReady(chair); }
    void OnGameStart() { events_.OnGameStart(); }
    void OnCardsPlayed(const CardsPlayedNotice& notice) { events_.OnCardsPlayed(notice); }
    void OnPassed(int chair, int nextChair, bool nextLeads) {
        events_.OnPassed(chair, nextChair, nextLeads);
    }
    void OnHandShown(int chair, std::span<const std::int32_t> cards) {
        events_.OnHandShown(chair, cards);
    }
    void OnBlackFiveShown(int chair) { events_.OnBlackFiveShown(chair); }
    void OnAutoPlayAllowed() { events_.OnAutoPlayAllowed(); }
    void OnAutoPlayChanged(int chair, bool on) { events_.OnAutoPlayChanged(chair, on); }
    void OnTableFlag() { events_.OnTableFlag(); }
    void OnGameResult(const DealResult& result) { events_.OnGameResult(result); }
    void OnAskExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                   const std::string& reason) {
        events_.OnAskExit(requesterUserId, requesterChair, value, reason);
    }
    void OnLookCards(int chair, std::span<const std::int32_t> cards) {
        events_.OnLookCards(chair, cards);
    }
    void OnLookCardsAnswer(std::int32_t watcherUserId, std::int32_t ownUserId, bool allow) {
        events_.OnLookCardsAnswer(watcherUserId, ownUserId, allow);
    }
    void OnConnectionLost() { ResetTable(); }
    // Rebuilding from the server's status.
    void ResetTable() { state_.Reset(true); }
    // The server went away: the table it kept is gone with it, nobody there is ready any more
    // and there is nothing to start until the seat is entered again.
    void ShowServerAway() { events_.ShowServerAway(); }
    void ResyncTable() { actions_.ResyncTable(); }
    void RestoreTable() { events_.RestoreTable(); }

    // What the user does.
    void OnStart() { actions_.OnStart(); }
    void OnPlay() { actions_.OnPlay(); }
    void OnPass() { actions_.OnPass(); }
    void OnQuickSelect(QuickSelectKind kind) { actions_.OnQuickSelect(kind); }
    // Points are relative to the own hand's area; `inHand` tells whether they lie inside it.
    void OnLButtonDown(bool inHand, int x, int y) { actions_.OnLButtonDown(inHand, x, y); }
    CursorChoice OnMouseMove(bool inHand, int x, int y, bool leftHeld) {
        return actions_.OnMouseMove(inHand, x, y, leftHeld);
    }
    void OnRButtonDown(bool inHand, int x, int y) { actions_.OnRButtonDown(inHand, x, y); }
    void ClearSelection() { actions_.ClearSelection(); }
    // Selects exactly these own cards (a computer player's choice), the rest unselected.
    void SelectCodes(std::span<const std::int32_t> codes) { state_.SelectCodes(codes); }
    void OnAutoPlayOn() { actions_.OnAutoPlayOn(); }
    void OnAutoPlayOff() { actions_.OnAutoPlayOff(); }
    void AnswerBlackFive(bool show) { actions_.AnswerBlackFive(show); }
    void VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value,
                  bool agree) {
        actions_.VoteExit(requesterUserId, requesterChair, value, agree);
    }
    void ClearTable() { state_.ClearTable(); }  // after the result box
    // The hint button: selects the next play of the own hand for this table, round and round.
    void OnHint() { actions_.OnHint(); }
    bool HintAvailable() { return actions_.HintAvailable(); }

    // The turn clock and automatic play.
    void OnTimer(int id) { actions_.OnTimer(id); }
    bool FindBeatingPlay(std::vector<std::int32_t>& codes) {
        return actions_.FindBeatingPlay(codes);
    }
    void AutoPlayStep() { actions_.AutoPlayStep(); }
    void CheckAutoPass() { state_.CheckAutoPass(); }

    // Rules questions on the current state.
    bool IsValidPlay() { return state_.IsValidPlay(); }  // beeps when asked before the play phase
    bool IsValidPlayQuiet() const { return state_.IsValidPlayQuiet(); }
    bool CanPass() const { return state_.CanPass(); }
    // Why the current selection cannot be played (None when it can).
    PlayBlock CurrentPlayBlock() const { return state_.CurrentPlayBlock(); }
    const CTrickMarks& Marks() const { return state_.marks; }
    const CCardCounter& Counter() const { return state_.counter; }

    // State for drawing and for tests.
    const CSeatBoard& Seats() const { return state_.seats; }
    const CCardTable& Cards() const { return state_.cards; }
    const TableControls& Controls() const { return state_.controls; }
    int OwnChair() const { return state_.ownChair; }
    int BankerChair() const { return status_.Value(IRoundStatus::kBanker); }
    bool Watching() const { return state_.watching; }
    bool Leading() const { return state_.leading; }
    bool PlayPhase() const { return state_.playPhase; }
    const CardList& LastPlay() const { return state_.lastPlay; }
    int LastPlayer() const { return state_.lastPlayer; }
    const std::array<bool, kSeatCount>& SideFlags() const { return state_.sideFlags; }
    bool NoPartner() const { return state_.noPartner; }
    bool AutoPlayOn() const { return state_.autoPlayOn; }
    const std::array<bool, 4>& QuickSelectToggles() const { return state_.quickToggles; }
    int ExitRequestsLeft() const { return state_.exitRequestsLeft; }
    bool CardsOnTable() const { return state_.cardsOnTable; }
    bool ShowWait() const { return state_.showWait; }
    bool DealRunning() const { return state_.dealRunning; }
    bool AwaitingBlackFive() const { return state_.awaitingBlackFive; }
    int TimeoutCount() const { return state_.timeoutCount; }
    const DealResult& LastResult() const { return state_.lastResult; }

    // A table its owner composes instead of playing it (the deal replay) writes the slots,
    // seats and marks directly; a played table never calls these.
    CCardTable& ComposedCards() { return state_.cards; }
    CSeatBoard& ComposedSeats() { return state_.seats; }
    CTrickMarks& ComposedMarks() { return state_.marks; }
    void SetComposedCardsOnTable(bool on) { state_.cardsOnTable = on; }

    // The position of a chair seen from this client (-1 for anything but 0..4).
    int PositionOf(int chair) const { return state_.PositionOf(chair); }
    int ChairAt(int position) const { return state_.ChairAt(position); }

private:
    IRoundStatus& status_;
    CTableState state_;
    CServerEvents events_;
    CUserActions actions_;
};

}  // namespace kelt::table
