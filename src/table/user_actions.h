#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "table/hand_selection.h"
#include "table/table_requests.h"
#include "table/table_state.h"

namespace kelt::table {

class CServerEvents;

enum class CursorChoice { Arrow, Hand };

// What the user does, turned into the table's requests: start, play and pass, picking cards,
// the black-five answer, auto-play, the exit vote and the hint, and what the turn clock and
// automatic play do in his place. A step the server would have told (the own ready mark, the
// status after a lost step) is taken through the server's events.
class CUserActions {
public:
    CUserActions(CTableState& state, CServerEvents& events, ITableRequests& requests,
                 IRoundStatus& status);
    CUserActions(const CUserActions&) = delete;
    CUserActions& operator=(const CUserActions&) = delete;

    void OnStart();
    void OnPlay();
    void OnPass();
    void OnQuickSelect(QuickSelectKind kind);
    // Points are relative to the own hand's area; `inHand` tells whether they lie inside it.
    void OnLButtonDown(bool inHand, int x, int y);
    CursorChoice OnMouseMove(bool inHand, int x, int y, bool leftHeld);
    void OnRButtonDown(bool inHand, int x, int y);
    void ClearSelection();
    void OnAutoPlayOn();
    void OnAutoPlayOff();
    void AnswerBlackFive(bool show);
    void VoteExit(std::int32_t requesterUserId, int requesterChair, std::int32_t value, bool agree);
    // The hint button: selects the next play of the own hand for this table, round and round.
    void OnHint();
    bool HintAvailable();
    // The local picture is not the server's: fetch its status and rebuild, or start again.
    void ResyncTable();

    // The turn clock and automatic play.
    void OnTimer(int id);
    bool FindBeatingPlay(std::vector<std::int32_t>& codes);
    void AutoPlayStep();

private:
    void OnTurnClockTick();
    void OnTurnTimeout();
    void OnSilentNeighbourTimer();
    void PlayRejectedSelection(const std::vector<std::int32_t>& serverHand, int depth);
    void PlaySelection(int depth);
    void SelectWeakest();

    CTableState& state_;
    CServerEvents& events_;
    ITableRequests& requests_;
    IRoundStatus& status_;
};

}  // namespace kelt::table
