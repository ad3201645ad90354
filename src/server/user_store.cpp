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
#include "server/store_backend.h"

namespace kelt::server {

// A kept statement borrowed for one call: binds are 1-based; the statement is reset and its
// bindings cleared when the handle goes, ready for the next call.
class CUserStore::Statement {
public:
    explicit Statement(IStoreStatement* stmt) : stmt_(stmt) {}
    ~Statement() {
        if (stmt_) {
            stmt_->Reset();
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value) {
        if (stmt_) {
            stmt_->Bind(index, value);
        }
        return *this;
    }
    Statement& Bind(int index, const SeatSecret& secret) {
        if (stmt_) {
            stmt_->BindBytes(index, secret);
        }
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        if (stmt_) {
            stmt_->Bind(index, text);
        }
        return *this;
    }
    StoreStep Step() { return stmt_ ? stmt_->Step() : StoreStep::Error; }
    bool Run() { return Step() == StoreStep::Done; }
    // One row expected (a RETURNING or a single-row select).
    bool Row() { return Step() == StoreStep::Row; }
    int64_t Changes() const { return stmt_ ? stmt_->Changes() : 0; }
    int32_t Int(int column) const { return static_cast<int32_t>(stmt_->Int64(column)); }
    int64_t Int64(int column) const { return stmt_->Int64(column); }
    std::string Text(int column) const { return stmt_->Text(column); }
    // Bytes of exactly the secret's size, else false.
    bool Secret(int column, SeatSecret* out) const {
        const std::string bytes = stmt_->Bytes(column);
        if (bytes.size() != out->size()) {
            return false;
        }
        std::memcpy(out->data(), bytes.data(), out->size());
        return true;
    }

private:
    IStoreStatement* stmt_;
};

// Rolls back unless committed, so that an early return never leaves half a deal.
class CUserStore::Transaction {
public:
    explicit Transaction(CUserStore& store) : store_(store) {
        ok_ = store_.Use(StoreSql::Begin).Run();
    }
    ~Transaction() {
        if (ok_ && !committed_ && store_.backend_->Connected()) {
            store_.Use(StoreSql::Rollback).Run();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return ok_; }
    bool Commit() {
        committed_ = store_.Use(StoreSql::Commit).Run();
        return committed_;
    }

private:
    CUserStore& store_;
    bool ok_ = false;
    bool committed_ = false;
};

namespace {

std::vector<int32_t> SplitChairs(const std::string& text) {
    std::vector<int32_t> chairs;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        chairs.push_back(std::atoi(item.c_str()));
    }
    return chairs;
}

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
    for (size_t c = 0; c < hands.size() && std::getline(in, group, ';'); ++c) {
        hands[c] = SplitChairs(group);
    }
    return hands;
}

// A random positive 63-bit key: two servers drawing the same one is out of reach.
int64_t NewDealKey() {
    uint64_t bits = 0;
    while (bits == 0) {
        if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
            bits = 0;
            continue;
        }
        bits >>= 1;
    }
    return static_cast<int64_t>(bits);
}

}  // namespace

std::string FinishOrderColumn(const std::vector<int32_t>& chairs) {
    std::string text;
    for (size_t i = 0; i < chairs.size(); ++i) {
        text += (i ? "," : "") + std::to_string(chairs[i]);
    }
    return text;
}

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
        text += (c ? ";" : "") + FinishOrderColumn(hands[c]);
    }
    return text;
}

std::string DescribeStoreTarget(const std::string& target) {
    return (IsPostgresTarget(target) ? MakePostgresBackend(target) : MakeSqliteBackend(target))
        ->Describe();
}

CUserStore::CUserStore() = default;
CUserStore::~CUserStore() {
    Close();
}

CUserStore::Held CUserStore::Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    // A connection lost since the last call is taken up again once.
    const bool open = backend_ && (backend_->Connected() || backend_->Reconnect());
    return Held{std::move(lock), open};
}

CUserStore::Statement CUserStore::Use(StoreSql which) {
    return Statement(backend_->Statement(which));
}

bool CUserStore::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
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
    CloseHeld();
    backend_ = IsPostgresTarget(target) ? MakePostgresBackend(target) : MakeSqliteBackend(target);
    if (!backend_->Connect(error)) {
        backend_.reset();
        return false;
    }
    if (!MigrateHeld() || !backend_->UpgradeLegacy()) {
        if (error) {
            *error = "schema: " + backend_->LastError();
        }
        CloseHeld();
        return false;
    }
    return true;
}

// Brings the schema to the newest version in one transaction, holding the back-end's lock so
// that servers starting together migrate one after the other.
bool CUserStore::MigrateHeld() {
    Transaction tx(*this);
    if (!tx.ok() || (backend_->MigrationLock() && !backend_->Exec(backend_->MigrationLock())) ||
        !backend_->Exec(kStoreVersionTable)) {
        return false;
    }
    int64_t version = 0;
    {
        Statement s = Use(StoreSql::SchemaVersion);
        if (!s.Row()) {
            return false;
        }
        version = s.Int64(0);
    }
    const auto steps = backend_->Migrations();
    if (!steps.empty() && version > steps.back().version) {
        return false;  // written by a newer program: leave it alone
    }
    for (const StoreMigration& step : steps) {
        if (step.version > version &&
            (!backend_->Exec(step.sql) ||
             !Use(StoreSql::InsertSchemaVersion).Bind(1, step.version).Run())) {
            return false;
        }
    }
    return tx.Commit();
}

bool CUserStore::EnsureUser(const UserRecord& initial, UserRecord* out) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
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
    Statement s = Use(StoreSql::SelectUser);
    if (s.Bind(1, user_id).Step() != StoreStep::Row) {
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
    deal.course = course;
    return Settle(deal, updated, deal_id);
}

bool CUserStore::Settle(const DealSettlement& given, std::vector<UserRecord>* updated,
                        int64_t* deal_id) {
    const Held held = Hold();
    if (!held && !backend_) {
        return false;
    }
    DealSettlement deal = given;
    if (deal.key == 0) {
        deal.key = NewDealKey();
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(retryBoundMs_);
    std::vector<UserRecord> records;
    int64_t id = 0;
    Attempt attempt = held ? SettleOnceHeld(deal, false, &records, &id) : Attempt::Retry;
    // Sent again only under the same key: a try whose commit went through but whose answer was
    // lost finds its deal stored and does not count it twice.
    while (attempt == Attempt::Retry && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (backend_->Connected() || backend_->Reconnect()) {
            attempt = SettleOnceHeld(deal, true, &records, &id);
        }
    }
    if (attempt == Attempt::AlreadyStored) {
        Statement s = Use(StoreSql::SelectDealByKey);
        if (!s.Bind(1, deal.key).Row()) {
            return false;
        }
        id = s.Int64(0);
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
    const StoreFault fault = backend_->LastFault();
    return fault == StoreFault::ConnectionLost || fault == StoreFault::Conflict ? Attempt::Retry
                                                                                : Attempt::Refused;
}

CUserStore::Attempt CUserStore::SettleOnceHeld(const DealSettlement& deal, bool again,
                                               std::vector<UserRecord>* records, int64_t* id) {
    Transaction tx(*this);
    if (!tx.ok()) {
        return AfterFailure();
    }
    {
        Statement s = Use(StoreSql::InsertDeal);
        if (!s.Bind(1, deal.table_no)
                 .Bind(2, deal.game_no)
                 .Bind(3, deal.flags)
                 .Bind(4, deal.key)
                 .Row()) {
            if (backend_->LastFault() == StoreFault::Duplicate) {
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
            Statement add = Use(StoreSql::AddOutcome);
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
            if (add.Changes() != 1) {
                return Attempt::Refused;  // no such user
            }
        }
        UserRecord& r = (*records)[k];
        if (!FindUserHeld(o.user_id, &r)) {
            return AfterFailure();
        }
        const int32_t level = LevelForPoints(r.points);
        if (level != r.level) {
            if (!SetLevelHeld(o.user_id, level)) {
                return AfterFailure();
            }
            r.level = level;
        }
    }
    return tx.Commit() ? Attempt::Stored : AfterFailure();
}

bool CUserStore::ApplyPenalty(int32_t user_id, int32_t points, int32_t silver,
                              UserRecord* updated) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Transaction tx(*this);
    if (!tx.ok() ||
        !Use(StoreSql::InsertPenalty).Bind(1, user_id).Bind(2, points).Bind(3, silver).Run()) {
        return false;
    }
    {
        Statement add = Use(StoreSql::AddPenalty);
        if (!add.Bind(1, user_id).Bind(2, points).Bind(3, silver).Run() || add.Changes() != 1) {
            return false;
        }
    }
    UserRecord r;
    if (!FindUserHeld(user_id, &r)) {
        return false;
    }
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
                       .Bind(6, t.secret)
                       .Run();
}

bool CUserStore::FindSeatTicket(int32_t user_id, SeatTicket* out) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SelectTicket);
    if (s.Bind(1, user_id).Step() != StoreStep::Row) {
        return false;
    }
    out->user_id = s.Int(0);
    out->room_id = s.Int(1);
    out->table_no = s.Int(2);
    out->chair_no = s.Int(3);
    out->watcher = s.Int(4);
    if (!s.Secret(5, &out->secret)) {
        out->secret = {};
    }
    return true;
}

bool CUserStore::RemoveSeatTicket(int32_t user_id) {
    const Held held = Hold();
    return held && Use(StoreSql::DeleteTicket).Bind(1, user_id).Run();
}

bool CUserStore::MoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no) {
    const Held held = Hold();
    return held &&
           Use(StoreSql::MoveTicket).Bind(1, user_id).Bind(2, chair_no).Bind(3, table_no).Run();
}

bool CUserStore::TableTicketHolders(int32_t room_id, int32_t table_no,
                                    std::array<int32_t, 5>* users) {
    users->fill(0);
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SelectTableTickets);
    s.Bind(1, room_id).Bind(2, table_no);
    StoreStep rc = StoreStep::Row;
    while ((rc = s.Step()) == StoreStep::Row) {
        const int32_t chair = s.Int(1);
        if (chair >= 0 && chair < 5) {
            (*users)[static_cast<size_t>(chair)] = s.Int(0);
        }
    }
    return rc == StoreStep::Done;
}

bool CUserStore::RoomSeatSecrets(int32_t room_id, std::vector<SeatSecretEntry>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SelectRoomSecrets);
    s.Bind(1, room_id);
    StoreStep rc = StoreStep::Row;
    while ((rc = s.Step()) == StoreStep::Row) {
        SeatSecretEntry entry;
        entry.user_id = s.Int(0);
        if (s.Secret(1, &entry.secret) && entry.secret != SeatSecret{}) {
            out->push_back(entry);
        }
    }
    return rc == StoreStep::Done;
}

bool CUserStore::TableDeals(int32_t table_no, std::vector<DealRecord>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    StoreStep rc = StoreStep::Error;
    {
        Statement s = Use(StoreSql::SelectTableDeals);
        s.Bind(1, table_no);
        while ((rc = s.Step()) == StoreStep::Row) {
            out->push_back(ReadDeal(s));
        }
    }
    if (rc != StoreStep::Done) {
        return false;
    }
    for (DealRecord& r : *out) {
        if (!ReadDealSeatsHeld(&r)) {
            return false;
        }
    }
    return true;
}

bool CUserStore::UserDeal(int32_t user_id, int32_t back, DealRecord* out, int32_t* count) {
    const Held held = Hold();
    if (!held || back < 0) {
        return false;
    }
    {
        Statement total = Use(StoreSql::CountUserDeals);
        if (total.Bind(1, user_id).Step() != StoreStep::Row) {
            return false;
        }
        if (count) {
            *count = total.Int(0);
        }
    }
    {
        Statement s = Use(StoreSql::SelectUserDeal);
        if (s.Bind(1, user_id).Bind(2, back).Step() != StoreStep::Row) {
            return false;
        }
        *out = ReadDeal(s);
    }
    return ReadDealSeatsHeld(out);
}

DealRecord CUserStore::ReadDeal(const Statement& s) {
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
    Statement seats = Use(StoreSql::SelectDealSeats);
    seats.Bind(1, r->deal_id);
    StoreStep rc = StoreStep::Error;
    while ((rc = seats.Step()) == StoreStep::Row) {
        const int32_t chair = seats.Int(0);
        if (chair >= 0 && chair < static_cast<int32_t>(r->units.size())) {
            const auto k = static_cast<size_t>(chair);
            r->units[k] = seats.Int(1);
            r->users[k] = seats.Int(2);
            r->points[k] = seats.Int(3);
            r->silver[k] = seats.Int(4);
            r->names[k] = seats.Text(5);
        }
    }
    return rc == StoreStep::Done;
}

int64_t CUserStore::CountDeals() {
    const Held held = Hold();
    if (!held) {
        return -1;
    }
    Statement s = Use(StoreSql::CountDeals);
    return s.Step() == StoreStep::Row ? s.Int64(0) : -1;
}

bool CUserStore::SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SumPointChanges);
    if (s.Bind(1, user_id).Step() != StoreStep::Row) {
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
    Statement s = Use(StoreSql::CountUnbalanced);
    return s.Step() == StoreStep::Row ? s.Int64(0) : -1;
}

}  // namespace kelt::server
