#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/message_record.h"
#include "protocol/records/notifications.h"
#include "rules/round.h"
#include "server/table_listener.h"
#include "server/user_record.h"
#include "server/user_store.h"

namespace kelt::server {

class CClientConnection;
class CGameServer;
struct ServerConfig;

// Figures every table adds to, for the load test and the logs.
struct TableCounters {
    std::atomic<int64_t> dealsStarted{0};
    std::atomic<int64_t> dealsSettled{0};
    std::atomic<int64_t> dealsAborted{0};  // ended by a player forcing his way out
    std::atomic<int64_t> zeroSumViolations{0};
    std::atomic<int64_t> storeFailures{0};
};

// One table of five chairs and its watchers: seating, the ready marks, the running deal with
// its timers, settlement into the user store, and every table request. A table and the
// connections seated at it all run on the table's io_context (one thread).
class CGameTable {
public:
    CGameTable(CGameServer& server, int32_t tableNo, asio::io_context& io);
    CGameTable(const CGameTable&) = delete;
    CGameTable& operator=(const CGameTable&) = delete;

    // Answers GR_ENTER_GAME for an identity already checked against the seat ticket; fills the
    // reply data (the 260-byte status when a running deal is resumed or watched).
    int32_t Enter(const std::shared_ptr<CClientConnection>& conn, const UserRecord& user,
                  int32_t chair, bool watcher, std::vector<uint8_t>* reply);
    void OnDisconnect(CClientConnection& conn);

    // One request of an entered connection whose seat address has been checked.
    // Returns the result code to reply with (0: no reply) and fills reply.
    int32_t Handle(CClientConnection& conn, const net::MessageRecord& request,
                   std::vector<uint8_t>* reply);

    // The operator's announcements to everyone at the table, and closing it: no deal starts
    // after the running one, and the players are told so. A server text ends the players'
    // game, so it waits for the end of a running deal: nobody is made to leave in the middle.
    void Announce(int32_t id, const std::vector<uint8_t>& data);
    void CloseAfterDeal();

    int32_t TableNo() const { return tableNo_; }
    bool IsPlaying() const { return round_.IsRunning(); }
    void Stop();

    struct Seat {
        std::shared_ptr<CClientConnection> conn;
        UserRecord user;  // user_id 0: empty
        bool ready = false;
        bool autoPlay = false;
        int timeouts = 0;
        int exitRequestsUsed = 0;
        int rounds = 0;
        std::set<int32_t> lookAllowed;  // watchers allowed to see this hand
        bool Empty() const { return user.user_id == 0; }
    };

    // A random-seat room draws the players of each deal from everyone ready at its tables
    // (which then share one thread). A player changes tables only as his next deal starts,
    // with that deal's new seating: until then his client still speaks for the old table.
    bool IsIdle() const { return !round_.IsRunning() && !settling_ && !stopped_ && !closing_; }
    // The chairs whose players pressed start and are connected.
    std::vector<int32_t> ReadyChairs() const;
    // True when no chair outside the given ones is held: taken, or ticketed to a user the hall
    // placed there who has not come in yet.
    bool TakenOnlyAt(const std::vector<int32_t>& chairs);
    bool HasNoPlayers();
    // Takes a player away (the others are told he left) and seats him in a free chair.
    Seat TakeSeat(int32_t chair);
    void PlaceSeat(Seat seat);
    bool StartIfReady();
    // Tells the server's table listener the ready marks and whether a deal runs, when they
    // changed since the last report (always: in any case).
    void ReportState(bool always = false);

private:
    struct Watcher {
        std::shared_ptr<CClientConnection> conn;
        UserRecord user;
        int32_t chair = 0;
    };
    struct ExitVote {
        int32_t requesterChair = -1;
        int32_t value = 0;
        std::set<int32_t> agreed;
    };

    int32_t OnStartGame(CClientConnection& conn);
    int32_t OnPlayCards(CClientConnection& conn, const net::MessageRecord& request,
                        std::vector<uint8_t>* reply);
    int32_t OnPass(CClientConnection& conn, const net::MessageRecord& request,
                   std::vector<uint8_t>* reply);
    int32_t OnLeave(CClientConnection& conn, const net::MessageRecord& request, bool ask,
                    std::vector<uint8_t>* reply);
    int32_t OnShowBlackFive(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAutoPlay(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAskExit(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAnswerExit(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAskLookCards(CClientConnection& conn);
    int32_t OnAnswerLookCards(CClientConnection& conn, const net::MessageRecord& request);

    bool CanStart() const;
    bool CheckLimits();
    std::array<bool, rules::kChairs> HeldChairs();
    void SendClosedText();
    void ReleaseHeldTexts();
    void StartDeal();
    void Reseat(uint64_t seed);
    void SendGameStart(const std::shared_ptr<CClientConnection>& conn, int32_t chair, bool watcher,
                       int32_t viewerId);
    void EndDecision();
    void EndDecisionWhenDue();
    void ActForSilentChair(int32_t own, int32_t chair);
    void AfterTurn(const rules::TurnResult& result, CClientConnection* actor);
    void SendReadyMarksAfterReply(const std::shared_ptr<CClientConnection>& conn);
    void ArmTurnTimer();
    void WaitTurnTimer();
    void CancelTurnTimer();
    void OnTurnTimer(uint64_t generation);
    void SettleDeal();
    // The store's answer for the deal settled last: its result goes out to the table.
    void FinishSettlement(SettleOutcome outcome);
    void ShowLargestHand(const rules::Hands& hands);
    void ForceOut(int32_t chair, bool forced);
    void RemoveSeat(int32_t chair);
    void AnnounceLeaver(int32_t chair, int32_t userId, const CClientConnection* leaver);
    void ExpireTicket(int32_t userId);
    void DropOfflineSeats();

    std::vector<uint8_t> StatusBlock(int32_t chair, bool watcher) const;
    std::vector<int32_t> GameStartValues(int32_t chair, bool watcher, int32_t viewerId) const;

    void SendToTable(int32_t id, const std::vector<uint8_t>& data,
                     const CClientConnection* except = nullptr);
    void SendToPlayers(int32_t id, const std::vector<uint8_t>& data,
                       const CClientConnection* except = nullptr);
    void Broadcast(int32_t id, const std::vector<uint8_t>& data, const CClientConnection* except,
                   bool watchersToo);

    CGameServer& server_;
    const ServerConfig& config_;
    int32_t tableNo_;
    std::array<Seat, rules::kChairs> seats_{};
    std::vector<Watcher> watchers_;
    rules::CRound round_;
    int32_t gameNo_ = 0;
    int32_t banker_ = -1;
    int32_t lastFlags_ = 0;
    int32_t tableRounds_ = 0;
    std::array<int32_t, rules::kChairs> lastScores_{};
    std::array<int32_t, rules::kChairs> totalScores_{};
    std::vector<std::string> moves_;  // of the running deal, stored with its settlement
    rules::Hands dealtHands_{};       // of the running deal, stored with its settlement
    std::chrono::steady_clock::time_point dealStarted_;
    // When the clock the clients show for the player on turn reaches 0.
    std::chrono::steady_clock::time_point turnDeadline_;
    // Every move sets a later turn limit. The wait already running is left alone and, when
    // it ends before the limit, waits on: one timer wake-up per turn limit, not per move.
    asio::steady_timer turnTimer_;
    std::chrono::steady_clock::time_point turnActAt_;
    uint64_t turnGeneration_ = 0;  // timerGeneration_ the turn limit was set under
    uint64_t turnWait_ = 0;        // the wait that counts; others ended late or were cancelled
    bool turnWaiting_ = false;
    asio::steady_timer decisionTimer_;
    uint64_t timerGeneration_ = 0;
    std::vector<ExitVote> exitVotes_;
    int32_t nextExitValue_ = 1;
    bool stopped_ = false;
    bool closing_ = false;
    bool noPartner_ = false;                       // the operator's table flag for the running deal
    std::vector<std::vector<uint8_t>> heldTexts_;  // server texts for the end of the deal
    TableState reported_;
    // Between the last move and the store's answer: the result waits for it, and no deal
    // starts.
    bool settling_ = false;
    struct Settling {
        protocol::GameResultNote note;  // its changes are taken back when the deal is void
        std::vector<SeatOutcome> outcomes;
        int32_t flags = 0;
        int32_t gameNo = 0;
        rules::Hands hands{};
    };
    std::unique_ptr<Settling> settlement_;
};

}  // namespace kelt::server
