#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/user_record.h"
#include "server/user_store_sql.h"

namespace kelt::sqlstore {
class IBackend;
class CStatementHandle;
}  // namespace kelt::sqlstore

namespace kelt::server {

// Where a store target points, fit for a log: a PostgreSQL target's host, port and database,
// never its password.
std::string DescribeStoreTarget(const std::string& target);

// A deal to settle: where it was played, every chair's outcome and, when given, its course.
// The key names the deal in the store across all servers (0: the store draws one); a key
// that was settled already is refused.
struct DealSettlement {
    int32_t table_no = 0;
    int32_t game_no = 0;
    int32_t flags = 0;
    std::vector<SeatOutcome> outcomes;
    const DealCourse* course = nullptr;
    int64_t key = 0;
};

// The users, their points and silver, the settled deals and the hall's seat tickets, shared
// by the server and the hall: an SQLite file in WAL mode on one machine, or a PostgreSQL
// database ("postgresql://..." targets) shared by the servers of several. Both have the same
// schema, brought up to date by versioned migrations on opening. Every deal is settled in a
// single transaction, so a process killed at any moment leaves either all of a deal or none;
// a lost connection is taken up again and the deal sent once more under its key, within a
// bound, so that it is stored once or not at all.
// Thread-safe: every call holds the store's lock, so transactions of different threads never
// interleave on the one connection. Each statement is prepared on first use and kept until
// the store closes.
class CUserStore {
public:
    CUserStore();
    ~CUserStore();
    CUserStore(const CUserStore&) = delete;
    CUserStore& operator=(const CUserStore&) = delete;

    bool Open(const std::string& target, std::string* error);
    bool IsOpen() const;
    void Close();
    // Where the store is, fit for a log (a PostgreSQL password is left out).
    std::string Describe();
    // How long a settlement keeps trying to reach a database that went away.
    void SetRetryBound(int milliseconds);

    // Creates the user with the given starting values when he is not there yet; out gets
    // the stored record either way.
    bool EnsureUser(const UserRecord& initial, UserRecord* out);
    bool FindUser(int32_t user_id, UserRecord* out);

    // Applies every chair's outcome and records the deal with its course (when given), all or
    // nothing. The updated records (with levels recomputed) are returned in chair order of
    // outcomes.
    bool SettleDeal(int32_t table_no, int32_t game_no, int32_t flags,
                    const std::vector<SeatOutcome>& outcomes, std::vector<UserRecord>* updated,
                    int64_t* deal_id, const DealCourse* course = nullptr);
    bool Settle(const DealSettlement& deal, std::vector<UserRecord>* updated, int64_t* deal_id);
    // The settled deals of a table in the order they were settled, with their courses.
    bool TableDeals(int32_t table_no, std::vector<DealRecord>* out);
    // The user's own recorded deals, newest first: the one `back` deals before his latest (0:
    // the latest), and how many he has. False when there is none at `back`.
    bool UserDeal(int32_t user_id, int32_t back, DealRecord* out, int32_t* count);
    // A penalty for forcing one's way out of a running deal (negative changes).
    bool ApplyPenalty(int32_t user_id, int32_t points, int32_t silver, UserRecord* updated);
    bool AddBrokenConnection(int32_t user_id);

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

private:
    // The lock of one call, true when the database is open.
    struct Held {
        std::unique_lock<std::mutex> lock;
        bool open;
        explicit operator bool() const { return open; }
    };

    // How one attempt at a settlement ended.
    enum class Attempt { Stored, AlreadyStored, Retry, Refused };

    Held Hold();
    // The kept statement, reset and unbound when the returned handle goes.
    sqlstore::CStatementHandle Use(StoreSql which);
    Attempt SettleOnceHeld(const DealSettlement& deal, bool again, std::vector<UserRecord>* records,
                           int64_t* id);
    // After a failed statement: Retry when the database may take the deal on a new try.
    Attempt AfterFailure();
    bool FindUserHeld(int32_t user_id, UserRecord* out);
    bool SetLevelHeld(int32_t user_id, int32_t level);
    bool ReadDealSeatsHeld(DealRecord* r);
    // A row of SelectTableDeals or SelectUserDeal.
    static DealRecord ReadDeal(const sqlstore::CStatementHandle& s);
    void CloseHeld();

    mutable std::mutex lock_;
    std::unique_ptr<sqlstore::IBackend> backend_;
    int retryBoundMs_ = 10000;
};

}  // namespace kelt::server
