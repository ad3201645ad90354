/*
 * Keeps users' standings, settled deals, penalties and seat tickets in a database, behind one
 * mutex. A public call that touches data takes the lock through Hold(), which also tries to revive
 * a lost connection, then gets a statement from Use(), binds it and reads its rows. Methods ending
 * in Held expect that lock to be held already; the mutex is not recursive, so they must not call
 * Hold() themselves. Settling a deal is the one path that retries: Settle() repeats
 * SettleOnceHeld() under one key until it is stored, refused or out of time. The column helpers
 * turn a deal's course into text and back, so each writer and its reader must change together.
 */
#include "server/user_store.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "server/levels.h"
#include "sqlstore/backend.h"
#include "sqlstore/statement_handle.h"

namespace kelt::server {

using sqlstore::CStatementHandle;
using sqlstore::CTransaction;
using sqlstore::Fault;
using sqlstore::StepResult;

namespace {

// Reads back what FinishOrderColumn writes: "3,0,4" gives 3, 0, 4 and an empty text gives no
// chairs. An item that is not a number becomes 0.
std::vector<int32_t> SplitChairs(const std::string& text) {
    std::vector<int32_t> chairs;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        chairs.push_back(std::atoi(item.c_str()));
    }
    return chairs;
}

// The newline ends a line rather than separating two, so "pass 1\npass 2\n" gives two moves and no
// empty third.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::array<std::vector<int32_t>, 5> SplitHands(const std::string& text) {
    std::array<std::vector<int32_t>, 5> hands;
    std::istringstream in(text);
    std::string group;
    // Stops at five groups or at the end of the text, whichever comes first; hands not reached
    // stay empty. "7,8;;9" gives chair 0 two codes, chair 1 none, chair 2 one, and chairs 3 and 4
    // none.
    for (size_t c = 0; c < hands.size() && std::getline(in, group, ';'); ++c) {
        hands[c] = SplitChairs(group);
    }
    return hands;
}

// Bytes of exactly the secret's size, else false.
bool ReadSecret(const CStatementHandle& s, int column, SeatSecret* out) {
    const std::string bytes = s.Bytes(column);
    // Checked before the copy, which writes a fixed number of bytes. On a mismatch *out is left as
    // it was, and the callers clear it.
    if (bytes.size() != out->size()) {
        return false;
    }
    std::memcpy(out->data(), bytes.data(), out->size());
    return true;
}

// A random positive 63-bit key: two servers drawing the same one is out of reach.
int64_t NewDealKey() {
    uint64_t bits = 0;
    // Zero is drawn again because Settle() takes a key of 0 as none given.
    while (bits == 0) {
        // A failed or short read also goes round again; -1 compares unequal to the size here too,
        // as it turns into a huge unsigned value.
        if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
            bits = 0;
            continue;
        }
        // Dropping one bit keeps the sign bit clear after the cast. A draw of 1 becomes 0 and is
        // thrown away by the loop.
        bits >>= 1;
    }
    return static_cast<int64_t>(bits);
}

}  // namespace

// Joins numbers with commas and no trailing one; HandsColumn uses it for card codes as well, so
// the format serves both columns.
std::string FinishOrderColumn(const std::vector<int32_t>& chairs) {
    std::string text;
    for (size_t i = 0; i < chairs.size(); ++i) {
        text += (i ? "," : "") + std::to_string(chairs[i]);
    }
    return text;
}

// Each move gets its own newline, so a move must not contain one or SplitLines would read it back
// as two.
std::string MovesColumn(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string HandsColumn(const std::array<std::vector<int32_t>, 5>& hands) {
    std::string text;
    for (size_t c = 0; c < hands.size(); ++c) {
        // There are always four semicolons, even between empty hands, since a group's position is
        // what tells its chair.
        text += (c ? ";" : "") + FinishOrderColumn(hands[c]);
    }
    return text;
}

std::string DescribeStoreTarget(const std::string& target) {
    return sqlstore::DescribeTarget(target);
}

CUserStore::CUserStore() = default;
CUserStore::~CUserStore() {
    Close();
}

// The lock travels out inside the returned Held, so the caller keeps the mutex until that object
// goes out of scope. A closed store or a failed reconnect gives a Held that tests false but still
// holds the lock.
CUserStore::Held CUserStore::Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    // A connection lost since the last call is taken up again once.
    const bool open = backend_ && (backend_->Connected() || backend_->Reconnect());
    return Held{std::move(lock), open};
}

// Dereferences backend_ without a check: call it only under the lock and with a store open.
CStatementHandle CUserStore::Use(StoreSql which) {
    return CStatementHandle(backend_->Statement(static_cast<size_t>(which)));
}

bool CUserStore::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Tells that a store was opened, not that its connection is alive at this moment; Hold() finds
    // that out.
    return backend_ != nullptr;
}

void CUserStore::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    CloseHeld();
}

void CUserStore::CloseHeld() {
    backend_.reset();
}

std::string CUserStore::Describe() {
    std::lock_guard<std::mutex> hold(lock_);
    return backend_ ? backend_->Describe() : "closed";
}

void CUserStore::SetRetryBound(int milliseconds) {
    std::lock_guard<std::mutex> hold(lock_);
    retryBoundMs_ = milliseconds;
}

bool CUserStore::Open(const std::string& target, std::string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    // The old store is closed before the new one is tried, so a failed Open() leaves the store
    // closed, not on its former target.
    CloseHeld();
    backend_ = sqlstore::OpenStore(target, kUserStoreSchema, error);
    return backend_ != nullptr;
}

bool CUserStore::EnsureUser(const UserRecord& initial, UserRecord* out) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    // The level is worked out from the points; initial.level and the win, loss and draw counts are
    // not passed on.
    if (!Use(StoreSql::InsertUser)
             .Bind(1, initial.user_id)
             .Bind(2, initial.name)
             .Bind(3, initial.nickname)
             .Bind(4, initial.portrait)
             .Bind(5, initial.points)
             .Bind(6, initial.silver)
             .Bind(7, LevelForPoints(initial.points))
             .Run()) {
        return false;
    }
    UserRecord stored;
    // Read back instead of copying initial, so the caller gets the row as the table holds it.
    if (!FindUserHeld(initial.user_id, &stored)) {
        return false;
    }
    if (out) {
        *out = std::move(stored);
    }
    return true;
}

bool CUserStore::FindUser(int32_t user_id, UserRecord* out) {
    const Held held = Hold();
    return held && FindUserHeld(user_id, out);
}

bool CUserStore::FindUserHeld(int32_t user_id, UserRecord* out) {
    CStatementHandle s = Use(StoreSql::SelectUser);
    // No such user and a failed query both give false, with *out untouched.
    if (s.Bind(1, user_id).Step() != StepResult::Row) {
        return false;
    }
    out->user_id = s.Int(0);
    out->name = s.Text(1);
    out->nickname = s.Text(2);
    out->portrait = s.Int(3);
    out->points = s.Int(4);
    out->silver = s.Int(5);
    out->level = s.Int(6);
    out->wins = s.Int(7);
    out->losses = s.Int(8);
    out->draws = s.Int(9);
    out->experience_seconds = s.Int(10);
    out->broken = s.Int(11);
    return true;
}

bool CUserStore::SetLevelHeld(int32_t user_id, int32_t level) {
    return Use(StoreSql::SetLevel).Bind(1, user_id).Bind(2, level).Run();
}

bool CUserStore::SettleDeal(int32_t table_no, int32_t game_no, int32_t flags,
                            const std::vector<SeatOutcome>& outcomes,
                            std::vector<UserRecord>* updated, int64_t* deal_id,
                            const DealCourse* course) {
    DealSettlement deal;
    deal.table_no = table_no;
    deal.game_no = game_no;
    deal.flags = flags;
    deal.outcomes = outcomes;
    // Only the pointer is kept, so the course must live until Settle() returns; null settles the
    // deal without one.
    deal.course = course;
    return Settle(deal, updated, deal_id);
}

bool CUserStore::Settle(const DealSettlement& given, std::vector<UserRecord>* updated,
                        int64_t* deal_id) {
    const Held held = Hold();
    // A closed store fails at once, while an open store with a lost connection goes on to the
    // retry loop below.
    if (!held && !backend_) {
        return false;
    }
    DealSettlement deal = given;
    // The key is fixed once, before the first try, so that the tries below share it.
    if (deal.key == 0) {
        deal.key = NewDealKey();
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(retryBoundMs_);
    std::vector<UserRecord> records;
    int64_t id = 0;
    // The lock is kept through all tries and their sleeps, so other calls on this store wait as
    // long. The first try passes again = false: a key already stored then is refused, not taken
    // for this call's own earlier commit.
    Attempt attempt = held ? SettleOnceHeld(deal, false, &records, &id) : Attempt::Retry;
    // Sent again only under the same key: a try whose commit went through but whose answer was
    // lost finds its deal stored and does not count it twice.
    while (attempt == Attempt::Retry && std::chrono::steady_clock::now() < deadline) {
        // The deadline is checked before the sleep, so a last try can start up to 100 ms past it.
        // With a bound of 250 ms and instant failures, tries follow at about 100, 200 and 300 ms;
        // a bound of 0 gives none.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (backend_->Connected() || backend_->Reconnect()) {
            attempt = SettleOnceHeld(deal, true, &records, &id);
        }
    }
    // The earlier commit's answer was lost, so its id is looked up by key and the users are read
    // again. They show the standings as they are now, which may include later changes.
    if (attempt == Attempt::AlreadyStored) {
        CStatementHandle s = Use(StoreSql::SelectDealByKey);
        if (!s.Bind(1, deal.key).Row()) {
            return false;
        }
        id = s.Int64(0);
        // An earlier try may have filled the records before it failed.
        records.clear();
        for (const SeatOutcome& o : deal.outcomes) {
            UserRecord r;
            if (!FindUserHeld(o.user_id, &r)) {
                return false;
            }
            records.push_back(std::move(r));
        }
        attempt = Attempt::Stored;
    }
    if (attempt != Attempt::Stored) {
        return false;
    }
    if (updated) {
        *updated = std::move(records);
    }
    if (deal_id) {
        *deal_id = id;
    }
    return true;
}

CUserStore::Attempt CUserStore::AfterFailure() {
    // Looks at the last fault on the connection, so call it straight after the failure, before
    // another statement replaces it. A lost connection or a conflict may pass and is worth another
    // try; other faults would come back the same.
    const Fault fault = backend_->LastFault();
    return fault == Fault::ConnectionLost || fault == Fault::Conflict ? Attempt::Retry
                                                                      : Attempt::Refused;
}

CUserStore::Attempt CUserStore::SettleOnceHeld(const DealSettlement& deal, bool again,
                                               std::vector<UserRecord>* records, int64_t* id) {
    // The deal, its course, its seats and the users' new standings belong to one transaction, and
    // only the last line commits it. Each early return leaves with nothing committed.
    CTransaction tx(*backend_);
    if (!tx.ok()) {
        return AfterFailure();
    }
    {
        CStatementHandle s = Use(StoreSql::InsertDeal);
        // The insert hands back a row with the new deal's id, which the course and the seats need
        // as their key.
        if (!s.Bind(1, deal.table_no)
                 .Bind(2, deal.game_no)
                 .Bind(3, deal.flags)
                 .Bind(4, deal.key)
                 .Row()) {
            // A duplicate key on a repeated try means that an earlier one got through; on the
            // first try it belongs to some other settlement.
            if (backend_->LastFault() == Fault::Duplicate) {
                return again ? Attempt::AlreadyStored : Attempt::Refused;
            }
            return AfterFailure();
        }
        *id = s.Int64(0);
    }
    const DealCourse* course = deal.course;
    if (course && !Use(StoreSql::InsertCourse)
                       .Bind(1, *id)
                       .Bind(2, course->banker)
                       .Bind(3, FinishOrderColumn(course->finishOrder))
                       .Bind(4, MovesColumn(course->moves))
                       .Bind(5, HandsColumn(course->hands))
                       .Run()) {
        return AfterFailure();
    }
    // Users are updated in the order of their ids, the same in every server, so that two
    // servers settling deals of the same players wait for each other instead of deadlocking.
    std::vector<size_t> order(deal.outcomes.size());
    // Sorts indexes, not the outcomes, so the records can keep the caller's order. Users 30, 10,
    // 20 are handled as indexes 1, 2, 0, yet records[0] is still user 30.
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return deal.outcomes[a].user_id < deal.outcomes[b].user_id;
    });
    records->assign(deal.outcomes.size(), UserRecord{});
    for (const size_t k : order) {
        const SeatOutcome& o = deal.outcomes[k];
        if (!Use(StoreSql::InsertSeat)
                 .Bind(1, *id)
                 .Bind(2, o.chair)
                 .Bind(3, o.user_id)
                 .Bind(4, o.units)
                 .Bind(5, o.points)
                 .Bind(6, o.silver)
                 .Run()) {
            return AfterFailure();
        }
        {
            CStatementHandle add = Use(StoreSql::AddOutcome);
            if (!add.Bind(1, o.user_id)
                     .Bind(2, o.points)
                     .Bind(3, o.silver)
                     .Bind(4, o.outcome > 0 ? 1 : 0)
                     .Bind(5, o.outcome < 0 ? 1 : 0)
                     .Bind(6, o.outcome == 0 ? 1 : 0)
                     .Bind(7, o.seconds)
                     .Run()) {
                return AfterFailure();
            }
            // An update that matches no row still runs without error, so the row count is what
            // shows an unknown user. The whole deal is refused then, not just this seat.
            if (add.Changes() != 1) {
                return Attempt::Refused;  // no such user
            }
        }
        UserRecord& r = (*records)[k];
        // Read after the update and inside the same transaction, so the points already include
        // this deal and the level is worked out from the new total.
        if (!FindUserHeld(o.user_id, &r)) {
            return AfterFailure();
        }
        const int32_t level = LevelForPoints(r.points);
        if (level != r.level) {
            if (!SetLevelHeld(o.user_id, level)) {
                return AfterFailure();
            }
            // The record was read before the level was written, so it is brought in line by hand.
            r.level = level;
        }
    }
    // A commit can fail on a lost connection after the server has carried it out; the retry under
    // the same key sorts that out.
    return tx.Commit() ? Attempt::Stored : AfterFailure();
}

bool CUserStore::ApplyPenalty(int32_t user_id, int32_t points, int32_t silver,
                              UserRecord* updated) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    // The penalty's own row and the change to the user are committed together, so the log and the
    // standing cannot drift apart. Unlike Settle() there is no retry: a failure returns false and
    // the caller decides.
    CTransaction tx(*backend_);
    if (!tx.ok() ||
        !Use(StoreSql::InsertPenalty).Bind(1, user_id).Bind(2, points).Bind(3, silver).Run()) {
        return false;
    }
    {
        CStatementHandle add = Use(StoreSql::AddPenalty);
        // As in a settlement, a count other than 1 means the user is unknown, and the penalty row
        // is not committed either.
        if (!add.Bind(1, user_id).Bind(2, points).Bind(3, silver).Run() || add.Changes() != 1) {
            return false;
        }
    }
    UserRecord r;
    if (!FindUserHeld(user_id, &r)) {
        return false;
    }
    // The level follows the reduced or raised total just read, and is written even when it has not
    // changed.
    r.level = LevelForPoints(r.points);
    if (!SetLevelHeld(user_id, r.level) || !tx.Commit()) {
        return false;
    }
    if (updated) {
        *updated = std::move(r);
    }
    return true;
}

bool CUserStore::AddBrokenConnection(int32_t user_id) {
    const Held held = Hold();
    // True means that the statement ran; the number of rows changed is not looked at.
    return held && Use(StoreSql::AddBroken).Bind(1, user_id).Run();
}

bool CUserStore::PutSeatTicket(const SeatTicket& t) {
    const Held held = Hold();
    return held && Use(StoreSql::PutTicket)
                       .Bind(1, t.user_id)
                       .Bind(2, t.room_id)
                       .Bind(3, t.table_no)
                       .Bind(4, t.chair_no)
                       .Bind(5, t.watcher)
                       .BindBytes(6, t.secret)
                       .Run();
}

bool CUserStore::FindSeatTicket(int32_t user_id, SeatTicket* out) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    CStatementHandle s = Use(StoreSql::SelectTicket);
    if (s.Bind(1, user_id).Step() != StepResult::Row) {
        return false;
    }
    out->user_id = s.Int(0);
    out->room_id = s.Int(1);
    out->table_no = s.Int(2);
    out->chair_no = s.Int(3);
    out->watcher = s.Int(4);
    // A stored secret of the wrong size does not fail the lookup: the placement is still returned,
    // with the secret cleared.
    if (!ReadSecret(s, 5, &out->secret)) {
        out->secret = {};
    }
    return true;
}

bool CUserStore::RemoveSeatTicket(int32_t user_id) {
    const Held held = Hold();
    // True means that the statement ran, not that a ticket was there to delete.
    return held && Use(StoreSql::DeleteTicket).Bind(1, user_id).Run();
}

bool CUserStore::MoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no) {
    const Held held = Hold();
    // The chair is parameter 2 and the table parameter 3, the reverse of the argument order, so
    // keep the numbers when editing.
    return held &&
           Use(StoreSql::MoveTicket).Bind(1, user_id).Bind(2, chair_no).Bind(3, table_no).Run();
}

bool CUserStore::TableTicketHolders(int32_t room_id, int32_t table_no,
                                    std::array<int32_t, 5>* users) {
    // Cleared before the store is checked, so a failed call also leaves no stale users behind. A 0
    // afterwards is a chair without a ticket.
    users->fill(0);
    const Held held = Hold();
    if (!held) {
        return false;
    }
    CStatementHandle s = Use(StoreSql::SelectTableTickets);
    s.Bind(1, room_id).Bind(2, table_no);
    StepResult rc = StepResult::Row;
    while ((rc = s.Step()) == StepResult::Row) {
        const int32_t chair = s.Int(1);
        // The chair comes from the database and is used as an array index, so rows outside 0 to 4
        // are skipped.
        if (chair >= 0 && chair < 5) {
            (*users)[static_cast<size_t>(chair)] = s.Int(0);
        }
    }
    // The loop ends on an error as well as on the last row; only Done says that the list is
    // complete.
    return rc == StepResult::Done;
}

bool CUserStore::RoomSeatSecrets(int32_t room_id, std::vector<SeatSecretEntry>* out) {
    out->clear();
    std::vector<SeatTicket> tickets;
    // Called without taking the lock here, because RoomSeatTickets takes it and a second lock on
    // the same thread would hang.
    if (!RoomSeatTickets(room_id, &tickets)) {
        return false;
    }
    for (const SeatTicket& t : tickets) {
        // Tickets whose secret is missing or was cleared on reading are left out, so they never
        // become a candidate key.
        if (t.secret != SeatSecret{}) {
            out->push_back({t.user_id, t.secret});
        }
    }
    return true;
}

bool CUserStore::RoomSeatTickets(int32_t room_id, std::vector<SeatTicket>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    CStatementHandle s = Use(StoreSql::SelectRoomTickets);
    s.Bind(1, room_id);
    StepResult rc = StepResult::Row;
    while ((rc = s.Step()) == StepResult::Row) {
        SeatTicket t;
        t.user_id = s.Int(0);
        t.room_id = room_id;
        // One unreadable secret clears only that ticket's secret, and the rest of the room is
        // still listed.
        if (!ReadSecret(s, 1, &t.secret)) {
            t.secret = {};
        }
        t.table_no = s.Int(2);
        t.chair_no = s.Int(3);
        t.watcher = s.Int(4);
        out->push_back(t);
    }
    return rc == StepResult::Done;
}

bool CUserStore::TableDeals(int32_t table_no, std::vector<DealRecord>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    StepResult rc = StepResult::Error;
    {
        // The deals are read to the end and the handle is released before the seats are queried,
        // so the two statements are not open together.
        CStatementHandle s = Use(StoreSql::SelectTableDeals);
        s.Bind(1, table_no);
        while ((rc = s.Step()) == StepResult::Row) {
            out->push_back(ReadDeal(s));
        }
    }
    if (rc != StepResult::Done) {
        return false;
    }
    for (DealRecord& r : *out) {
        // One query per deal. A failure here returns false with *out partly filled, so use the
        // list only on true.
        if (!ReadDealSeatsHeld(&r)) {
            return false;
        }
    }
    return true;
}

bool CUserStore::UserDeal(int32_t user_id, int32_t back, DealRecord* out, int32_t* count) {
    const Held held = Hold();
    // A negative distance is refused before it reaches the query.
    if (!held || back < 0) {
        return false;
    }
    {
        CStatementHandle total = Use(StoreSql::CountUserDeals);
        // The total is delivered before the deal is looked up, so *count is valid even when false
        // is returned because no deal lies that far back.
        if (total.Bind(1, user_id).Step() != StepResult::Row) {
            return false;
        }
        if (count) {
            *count = total.Int(0);
        }
    }
    {
        CStatementHandle s = Use(StoreSql::SelectUserDeal);
        if (s.Bind(1, user_id).Bind(2, back).Step() != StepResult::Row) {
            return false;
        }
        *out = ReadDeal(s);
    }
    return ReadDealSeatsHeld(out);
}

// Serves both TableDeals and UserDeal, so their two queries must return these nine columns in the
// same order.
DealRecord CUserStore::ReadDeal(const CStatementHandle& s) {
    DealRecord r;
    r.deal_id = s.Int64(0);
    r.table_no = s.Int(1);
    r.game_no = s.Int(2);
    r.flags = s.Int(3);
    r.settled_at = s.Int64(4);
    r.course.banker = s.Int(5);
    r.course.finishOrder = SplitChairs(s.Text(6));
    r.course.moves = SplitLines(s.Text(7));
    r.course.hands = SplitHands(s.Text(8));
    return r;
}

bool CUserStore::ReadDealSeatsHeld(DealRecord* r) {
    CStatementHandle seats = Use(StoreSql::SelectDealSeats);
    seats.Bind(1, r->deal_id);
    StepResult rc = StepResult::Error;
    while ((rc = seats.Step()) == StepResult::Row) {
        const int32_t chair = seats.Int(0);
        // Expects a record fresh from ReadDeal: a chair without a row keeps its zeros and empty
        // name, and a chair number outside the arrays is dropped.
        if (chair >= 0 && chair < static_cast<int32_t>(r->units.size())) {
            const auto k = static_cast<size_t>(chair);
            r->units[k] = seats.Int(1);
            r->users[k] = seats.Int(2);
            r->points[k] = seats.Int(3);
            r->silver[k] = seats.Int(4);
            r->names[k] = seats.Text(5);
        }
    }
    return rc == StepResult::Done;
}

int64_t CUserStore::CountDeals() {
    const Held held = Hold();
    if (!held) {
        return -1;
    }
    CStatementHandle s = Use(StoreSql::CountDeals);
    // -1 stands for a failure, so that 0 can mean a store without deals.
    return s.Step() == StepResult::Row ? s.Int64(0) : -1;
}

bool CUserStore::SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    CStatementHandle s = Use(StoreSql::SumPointChanges);
    // On false neither sum is written, so the caller's values stay as they were.
    if (s.Bind(1, user_id).Step() != StepResult::Row) {
        return false;
    }
    *points = s.Int64(0);
    *silver = s.Int64(1);
    return true;
}

int64_t CUserStore::CountUnbalancedDeals() {
    const Held held = Hold();
    if (!held) {
        return -1;
    }
    CStatementHandle s = Use(StoreSql::CountUnbalanced);
    // As with CountDeals, -1 means the check could not be made, which must not be read as a count
    // of 0.
    return s.Step() == StepResult::Row ? s.Int64(0) : -1;
}

}  // namespace kelt::server
