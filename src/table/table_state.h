#pragma once

#include <array>
#include <cstdint>
#include <span>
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

// What the server's notifications and the user's actions both change: the seats, the card
// slots, the turn and its clock, the controls and the marks that follow the deal, with the
// steps both sides take on them (events out, the turn change, the play phase, the auto-play
// switch). The fields are open to the two sides; the table's owner reads them through
// CTableModel. Every call runs on the owner's thread.
class CTableState {
public:
    CTableState(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status);
    CTableState(const CTableState&) = delete;
    CTableState& operator=(const CTableState&) = delete;

    // Events out.
    void Emit(TableEvent event);
    void Sound(int id, bool wait = false);
    // Heard even when "Silence" is set (the exit vote's call for attention).
    void SoundDirect(int id);
    void Redraw(RedrawTarget target, int position = -1);
    void StartTimer(int id, int ms);
    void StopTimer(int id);
    int PlaySound(std::span<const std::int32_t> played) const;

    // Identity and positions. A watcher's own chair is the chair watched.
    void SetIdentity(int chair, bool watcher);
    // The position of a chair seen from this client (-1 for anything but 0..4).
    int PositionOf(int chair) const;
    int ChairAt(int position) const;

    // The controls.
    void SetControl(bool TableControls::*field, int id, bool shown, bool enabled = true);
    void SetPlayButtonEnabled(bool enabled);
    void ShowPlayControls(bool show);
    void ShowQuickSelect(bool show);
    void HideAutoPlayButtons();
    void SetExitRequestsLeft(int left);

    // Stops every table timer and question; a resync keeps the server's auto-play switch so
    // that the status it fetches next still holds it.
    void Reset(bool switchServerAutoPlayOff);
    void ClearTable();  // after the result box

    // The deal's course.
    void TurnChange(int fromPosition, int nextChair, bool leads);
    void BeginOwnTurn();
    void LayOutHand(int position, int n, std::span<const std::int32_t> codes);
    void MarkBlackFive(int position);
    void CheckBlackFive(int position, std::span<const std::int32_t> codes);
    void StartPlayPhase(bool withSound);
    void BeginPlayPhase();
    void SwitchAutoPlayOff(bool sendRequest);
    void SwitchAutoPlayOn(bool byTimeouts);
    void CheckAutoPass();

    // Pass marks, places, the counter and the hint follow the deal through these.
    void NoteNewDeal(std::span<const std::int32_t> ownHand);
    void NoteRestored();
    void NoteTurn(int position, bool leads);
    void NotePlay(int position, int cardsLeft, std::span<const std::int32_t> codes);
    void NotePass(int position);
    void NoteTrickCleared();
    std::vector<std::int32_t> SearchedBeatingPlay() const;

    // The own selection and the play check.
    bool IsValidPlay();  // beeps when asked before the play phase
    bool IsValidPlayQuiet() const;
    bool CanPass() const { return !leading; }
    // Why the current selection cannot be played (None when it can).
    PlayBlock CurrentPlayBlock() const;
    // Selects exactly these own cards, the rest unselected.
    void SelectCodes(std::span<const std::int32_t> codes);
    void EmitSelection();

    int ownChair = 0;
    bool watching = false;
    bool noStartButton = false;
    bool offline = false;

    CSeatBoard seats;
    CCardTable cards;
    CHandSelection selection;
    TableControls controls;

    bool leading = false;
    bool playPhase = false;
    CardList lastPlay = EmptyCardList();
    int lastPlayer = -1;
    std::array<bool, kSeatCount> sideFlags{};
    bool noPartner = false;
    bool autoPlayOn = false;
    std::array<bool, 4> quickToggles{};
    int exitRequestsLeft = 0;
    bool cardsOnTable = false;
    bool showWait = false;
    bool dealRunning = false;  // the turn clock timer runs
    bool autoPassPending = false;
    bool awaitingBlackFive = false;
    int timeoutCount = 0;
    // Seats whose ready notice came after the deal ended (by position): the result box may
    // still be open then, and clearing the table must not wipe them.
    std::array<bool, kSeatCount> readySinceDealEnd{};
    CTrickMarks marks;
    CCardCounter counter;
    CHintCycle hint;
    DealResult lastResult;

private:
    ITableEventSink& sink_;
    ITableRequests& requests_;
    IRoundStatus& status_;
};

}  // namespace kelt::table
