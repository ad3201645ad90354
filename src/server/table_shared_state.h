#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rules/round.h"
#include "server/user_record.h"

namespace kelt::server {

class CClientConnection;

struct TableSeat {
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

struct TableWatcher {
    std::shared_ptr<CClientConnection> conn;
    UserRecord user;
    int32_t chair = 0;
};

struct ExitVote {
    int32_t requesterChair = -1;
    int32_t value = 0;
    std::set<int32_t> agreed;
};

// What one table's state machine, request handlers and settlement share: who sits and watches
// where, the running deal and the score board. Only the table's thread touches it.
struct TableSharedState {
    explicit TableSharedState(int32_t table) : tableNo(table) {}

    const int32_t tableNo;
    std::array<TableSeat, rules::kChairs> seats{};
    std::vector<TableWatcher> watchers;
    rules::CRound round;
    int32_t gameNo = 0;
    int32_t banker = -1;
    int32_t lastFlags = 0;
    int32_t tableRounds = 0;
    std::array<int32_t, rules::kChairs> lastScores{};
    std::array<int32_t, rules::kChairs> totalScores{};
    std::vector<std::string> moves;  // of the running deal, stored with its settlement
    rules::Hands dealtHands{};       // of the running deal, stored with its settlement
    std::chrono::steady_clock::time_point dealStarted;
    // When the clock the clients show for the player on turn reaches 0.
    std::chrono::steady_clock::time_point turnDeadline;
    std::vector<ExitVote> exitVotes;
    int32_t nextExitValue = 1;
    bool stopped = false;
    bool closing = false;
    bool noPartner = false;                       // the operator's table flag for the running deal
    std::vector<std::vector<uint8_t>> heldTexts;  // server texts for the end of the deal

    TableSeat& Seat(int32_t chair) { return seats[static_cast<size_t>(chair)]; }
    const TableSeat& Seat(int32_t chair) const { return seats[static_cast<size_t>(chair)]; }
};

}  // namespace kelt::server
