#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/user_record.h"
#include "server/user_store_sql.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelt::server {

// The users, their points and silver, the settled deals and the hall's seat tickets in one
// SQLite database in WAL mode, shared by the server and the hall. Every deal is settled in a
// single transaction, so a process killed at any moment leaves either all of a deal or none.
// Thread-safe: every call holds the store's lock, so transactions of different threads never
// interleave on the one connection. Each statement is prepared on first use and kept until
// the store closes.
class CUserStore {
public:
    CUserStore();
    ~CUserStore();
    CUserStore(const CUserStore&) = delete;
    CUserStore& operator=(const CUserStore&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return db_ != nullptr; }
    void Close();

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

    // Figures for checks: number of settled deals, and the points change a user got from
    // settled deals and penalties.
    int64_t CountDeals();
    bool SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver);
    // Settled deals whose units do not add up to zero, or that lack a chair's row.
    int64_t CountUnbalancedDeals();

private:
    class Statement;
    class Transaction;
    // The lock of one call, true when the database is open.
    struct Held {
        std::unique_lock<std::mutex> lock;
        bool open;
        explicit operator bool() const { return open; }
    };

    Held Hold();
    // The kept statement, reset and unbound when the returned handle goes.
    Statement Use(StoreSql which);
    bool FindUserHeld(int32_t user_id, UserRecord* out);
    bool SetLevelHeld(int32_t user_id, int32_t level);
    bool ReadDealSeatsHeld(DealRecord* r);
    // A row of SelectTableDeals or SelectUserDeal.
    static DealRecord ReadDeal(const Statement& s);
    void CloseHeld();
    bool MigrateHeld();

    std::mutex lock_;
    sqlite3* db_ = nullptr;
    std::array<sqlite3_stmt*, kStoreSqlCount> statements_{};
};

}  // namespace kelt::server
