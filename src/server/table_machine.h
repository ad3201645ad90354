#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rules/round.h"
#include "server/table_listener.h"
#include "server/table_settlement.h"
#include "server/table_shared_state.h"
#include "server/user_record.h"
#include "server/user_store.h"

namespace kelt::server {

class CClientConnection;
class ITableHost;
struct ServerConfig;

// A table's state machine: seating and leaving, the ready marks, the start of each deal, its
// black-five window and turn limits, and the end of a deal into settlement. The request
// handlers drive it; it runs on the table's io_context.
class CTableMachine {
public:
    CTableMachine(ITableHost& server, TableSharedState& table, asio::io_context& io);
    CTableMachine(const CTableMachine&) = delete;
    CTableMachine& operator=(const CTableMachine&) = delete;

    int32_t Enter(const std::shared_ptr<CClientConnection>& conn, const UserRecord& user,
                  int32_t chair, bool watcher, std::vector<uint8_t>* reply);
    void OnDisconnect(CClientConnection& conn);
    void Announce(int32_t id, const std::vector<uint8_t>& data);
    void CloseAfterDeal();
    void Stop();

    // Between the last move and the store's answer: the result waits for it, and no deal
    // starts.
    bool Settling() const { return settlement_.Pending(); }
    bool IsIdle() const;
    std::vector<int32_t> ReadyChairs() const;
    bool TakenOnlyAt(const std::vector<int32_t>& chairs);
    TableSeat TakeSeat(int32_t chair);
    void PlaceSeat(TableSeat seat);
    bool StartIfReady();
    void ReportState(bool always = false);

    // The moves of the request handlers.
    void RemoveSeat(int32_t chair);
    void ForceOut(int32_t chair, bool forced);
    void ExpireTicket(int32_t userId);
    // Counts a write the store did not take (called on a store thread).
    std::function<void(bool)> CountStoreFailure();
    void EndDecisionWhenDue();
    void EndDecision();
    // A shown black five ends the window; the clients learn it from the shown note.
    void EndDecisionOnShow();
    void ActForSilentChair(int32_t own, int32_t chair);
    void AfterTurn(const rules::TurnResult& result, CClientConnection* actor);

private:
    void SendReadyMarksAfterReply(const std::shared_ptr<CClientConnection>& conn);
    void AnnounceLeaver(int32_t chair, int32_t userId, const CClientConnection* leaver);
    void DropOfflineSeats();
    std::array<bool, rules::kChairs> HeldChairs();
    bool CanStart() const;
    bool CheckLimits();
    void SendClosedText();
    void ReleaseHeldTexts();
    void StartDeal();
    void Reseat(uint64_t seed);
    void SendGameStart(const std::shared_ptr<CClientConnection>& conn, int32_t chair, bool watcher,
                       int32_t viewerId);
    void ArmTurnTimer();
    void WaitTurnTimer();
    void CancelTurnTimer();
    void OnTurnTimer(uint64_t generation);
    void SettleDeal();
    // The store's answer for the deal settled last: its result goes out to the table.
    void FinishSettlement(SettleOutcome outcome);

    ITableHost& server_;
    const ServerConfig& config_;
    TableSharedState& state_;
    CTableSettlement settlement_;
    TableState reported_;
    // Every move sets a later turn limit. The wait already running is left alone and, when
    // it ends before the limit, waits on: one timer wake-up per turn limit, not per move.
    asio::steady_timer turnTimer_;
    std::chrono::steady_clock::time_point turnActAt_;
    uint64_t turnGeneration_ = 0;  // timerGeneration_ the turn limit was set under
    uint64_t turnWait_ = 0;        // the wait that counts; others ended late or were cancelled
    bool turnWaiting_ = false;
    asio::steady_timer decisionTimer_;
    uint64_t timerGeneration_ = 0;
};

}  // namespace kelt::server
