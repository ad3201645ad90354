#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/records/notifications.h"
#include "server/table_shared_state.h"
#include "server/user_store.h"

namespace kelt::server {

class ITableHost;
struct ServerConfig;

// What the table tells its players once the store has answered for its deal.
struct SettledDeal {
    bool stored = false;  // false: the deal is void and the result carries no changes
    std::optional<protocol::HandShownNote> largestHand;
    protocol::GameResultNote result;
    protocol::ScoresNote scores;
};

// A table's ended deals on their way into the user store: the outcomes taken from the round's
// result, and the store's answer taken into the seats and the score board. One deal is pending
// at a time, between the last move and the store's answer.
class CTableSettlement {
public:
    CTableSettlement(ITableHost& server, TableSharedState& table);
    CTableSettlement(const CTableSettlement&) = delete;
    CTableSettlement& operator=(const CTableSettlement&) = delete;

    bool Pending() const { return pending_ != nullptr; }
    // Posts the ended deal to the store; `answered` runs on one of the store's threads.
    void Post(CUserStore::SettleDone answered);
    // The store's answer for the pending deal: the seats take their new standing and the
    // score board the deal's points. Nothing when no deal is pending.
    std::optional<SettledDeal> Apply(SettleOutcome outcome);

private:
    struct PendingDeal {
        protocol::GameResultNote note;  // its changes are taken back when the deal is void
        std::vector<SeatOutcome> outcomes;
        int32_t flags = 0;
        int32_t gameNo = 0;
        rules::Hands hands{};
    };

    std::vector<SeatOutcome> Outcomes(const rules::RoundResult& result) const;
    protocol::GameResultNote ResultNote(const rules::RoundResult& result,
                                        const std::vector<SeatOutcome>& outcomes) const;
    DealSettlement Deal(const rules::RoundResult& result, const std::vector<SeatOutcome>& outcomes);
    void TakeAnswer(const SettleOutcome& outcome, bool stored, PendingDeal& pending);
    protocol::ScoresNote ScoreBoard(PendingDeal& pending);
    std::optional<protocol::HandShownNote> LargestHand(const rules::Hands& hands) const;

    ITableHost& server_;
    const ServerConfig& config_;
    TableSharedState& table_;
    std::unique_ptr<PendingDeal> pending_;
};

}  // namespace kelt::server
