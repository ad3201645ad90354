#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/table_requests.h"
#include "table/table_state.h"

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

// What the server says, taken into the table's state: seats, the deal, plays, passes and
// shown hands of the other seats, auto-play and table flags, the result, the notices behind
// the table's dialogs, and the table rebuilt from the server's status.
class CServerEvents {
public:
    CServerEvents(CTableState& state, ITableRequests& requests, IRoundStatus& status);
    CServerEvents(const CServerEvents&) = delete;
    CServerEvents& operator=(const CServerEvents&) = delete;

    // Seats, from the roster and the player events.
    void FillSeat(int chair, std::int32_t userId, const std::string& name);
    void OnSeatTaken(int chair, std::int32_t userId, const std::string& name);
    void OnSeatLeft(int chair);
    // The server went away: the table it kept is gone with it.
    void ShowServerAway();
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
    // Rebuilds the running deal from the server's status in the round status.
    void RestoreTable();

private:
    void DealAnimation();
    void RestoreTrick(std::int32_t flags);
    void RestoreHands();
    void RestoreDeckAndSides(std::int32_t flags);
    void RestoreAutoPlayMarks();
    void RestoreTurn(int p, int chairToMove);

    CTableState& state_;
    ITableRequests& requests_;
    IRoundStatus& status_;
};

}  // namespace kelt::table
