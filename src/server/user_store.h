#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "server/user_record.h"
#include "server/user_store_sql.h"

namespace kelt::sqlstore {
class IBackend;
class CStatementHandle;
}  // namespace kelt::sqlstore

namespace kelt::server {

template <typename Item>
class CStorePool;

// Where a store target points, fit for a log: a PostgreSQL target's host, port and database,
// never its password.
std::string DescribeStoreTarget(const std::string& target);

// A deal to settle: where it was played, every chair's outcome and, when given, its course.
// The key names the deal in the store across all servers (0: the store draws one); a key
// that was settled already is refused.
struct DealSettlement {
    int32_t room_id = 0;
    int32_t table_no = 0;
    int32_t game_no = 0;
    int32_t flags = 0;
    std::vector<SeatOutcome> outcomes;
    std::optional<DealCourse> course;
    int64_t key = 0;
};

// How a settlement ended: stored (with every chair's updated record, in the order of the
// outcomes, and the deal's id), or void.
struct SettleOutcome {
    bool stored = false;
    std::vector<UserRecord> updated;
    int64_t deal_id = 0;
};

// The users, their points and silver, the settled deals and the hall's seat tickets, shared
// by the server and the hall: an SQLite file in WAL mode on one machine, or a PostgreSQL
// database (a "postgresql://..." URL or a libpq "key=value ..." string) shared by the servers
// of several. Both have the same schema, brought up to date by versioned migrations on
// opening, and the database itself refuses a deal that does not add up. Every deal is settled
// in a single transaction (on PostgreSQL a single statement: one round trip), so a process
// killed at any moment leaves either all of a deal or none; a lost connection is taken up
// again and the deal sent once more under its key until the retry bound from its settlement,
// so that it is stored once or not at all.
// The work runs on the store's own threads, each with a connection of its own (a small pool):
// settlements are posted and their outcome handed back later; the other calls wait for their
// answer, which during an outage is a refusal at once. No lock is held while the database
// works. Ready settlements on SQLite go in one transaction together (group commit).
class CUserStore {
public:
    using SettleDone = std::function<void(SettleOutcome)>;

    CUserStore();
    ~CUserStore();
    CUserStore(const CUserStore&) = delete;
    CUserStore& operator=(const CUserStore&) = delete;

    // The connections of the pool (before Open; 0: the back-end's default).
    void SetConnections(int connections);
    // The most settlements written in one transaction (before Open; 0: the back-end's
    // default, 1: each alone).
    void SetGroupCommit(int deals);
    // Before Open: true (the default) keeps every deal the store answered through a power
    // cut: SQLite syncs its log at each commit (synchronous=FULL; the deals ready together
    // share one commit), PostgreSQL commits as its server is set up to (synchronous_commit,
    // on unless its operator changed it). False: SQLite syncs only at checkpoints
    // (synchronous=NORMAL) and PostgreSQL answers before its log is on disk
    // (synchronous_commit=off): a power cut may lose the last deals answered, never half of
    // one, and a killed process loses nothing.
    void SetSyncEveryCommit(bool sync);
    platform::Status Open(const std::string& target);
    bool IsOpen() const;
    // Settlements still queued are given up (void).
    void Close();
    // Where the store is, fit for a log (a PostgreSQL password is left out).
    std::string Describe();
    // How long after it was posted a settlement keeps trying to reach a database that went
    // away.
    void SetRetryBound(int milliseconds);

    // Creates the user with the given starting values when he is not there yet; out gets
    // the stored record either way.
    bool EnsureUser(const UserRecord& initial, UserRecord* out);
    bool FindUser(int32_t user_id, UserRecord* out);

    // Applies every chair's outcome and records the deal with its course (when given), all or
    // nothing, on a store thread, and hands the outcome to done there: the updated records
    // (levels recomputed) in the order of the outcomes, or void when the store is closed,
    // refused the deal or could not be reached within the retry bound.
    void PostSettle(DealSettlement deal, SettleDone done);
    // The same, waiting for the outcome.
    SettleOutcome Settle(DealSettlement deal);
    // The settled deals of a room's table in the order they were settled, with their courses.
    bool TableDeals(int32_t room_id, int32_t table_no, std::vector<DealRecord>* out);
    // The user's own recorded deals, newest first: the one `back` deals before his latest (0:
    // the latest), and how many he has. False when there is none at `back`.
    bool UserDeal(int32_t user_id, int32_t back, DealRecord* out, int32_t* count);
    // A penalty for forcing one's way out of a running deal (negative changes).
    bool ApplyPenalty(int32_t user_id, int32_t points, int32_t silver, UserRecord* updated);
    bool AddBrokenConnection(int32_t user_id);
    // The same calls without waiting, for the table threads: run on a store thread in the
    // order posted, done (when given) told there whether the store took it; refused at once
    // when the database cannot be reached.
    using Stored = std::function<void(bool)>;
    void PostBrokenConnection(int32_t user_id);
    void PostRemoveSeatTicket(int32_t user_id, Stored done = {});
    void PostMoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no, Stored done = {});
    void PostPenalty(int32_t user_id, int32_t points, int32_t silver, Stored done = {});
    // False once the store's last try found its database out of reach (until one reaches it
    // again): a caller that must not wait refuses what needs the store.
    bool Reachable() const;

    bool PutSeatTicket(const SeatTicket& ticket);
    bool FindSeatTicket(int32_t user_id, SeatTicket* out);
    bool RemoveSeatTicket(int32_t user_id);
    // Moves a ticket to another chair, keeping its secret.
    bool MoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no);
    // The user each chair of a table is ticketed to (0: none), watchers left out.
    bool TableTicketHolders(int32_t room_id, int32_t table_no, std::array<int32_t, 5>* users);
    // The secrets of the tickets of a room (tickets without one are left out).
    bool RoomSeatSecrets(int32_t room_id, std::vector<SeatSecretEntry>* out);
    // Every ticket of a room, by table, players before watchers.
    bool RoomSeatTickets(int32_t room_id, std::vector<SeatTicket>* out);

    // Figures for checks: number of settled deals, and the points change a user got from
    // settled deals and penalties.
    int64_t CountDeals();
    bool SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver);
    // Settled deals whose units do not add up to zero, or that lack a chair's row.
    int64_t CountUnbalancedDeals();

    // A settlement on its way through the store's threads (the store's own).
    struct PendingDeal;

private:
    // Runs work on a store thread with its connection and waits for it; false when the store
    // is closed or the database cannot be reached now, else what work gave.
    // Calls of the same non-zero key (a user's) run in the order they came.
    bool Run(const std::function<bool(sqlstore::IBackend&)>& work, int64_t key = 0);
    // Posts work keyed by the user; done (when given) gets what it gave, false without a
    // database.
    void PostFor(int32_t user_id, std::function<bool(sqlstore::IBackend&)> work, Stored done);
    // The one number a counting query gives (-1: none).
    int64_t Count(StoreSql query);

    std::unique_ptr<CStorePool<PendingDeal>> pool_;
    std::string description_ = "closed";
    std::atomic<int> retryBoundMs_{10000};
    int connections_ = 0;
    int groupCommit_ = 0;
    bool syncEveryCommit_ = true;
};

}  // namespace kelt::server
