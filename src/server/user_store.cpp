#include "server/user_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "server/levels.h"

namespace kelt::server {

// A kept statement borrowed for one call: binds are 1-based as in SQLite; the statement is
// reset and its bindings cleared when the handle goes, ready for the next call.
class CUserStore::Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value) {
        if (stmt_) {
            sqlite3_bind_int64(stmt_, index, value);
        }
        return *this;
    }
    Statement& Bind(int index, const SeatSecret& secret) {
        if (stmt_) {
            sqlite3_bind_blob(stmt_, index, secret.data(), static_cast<int>(secret.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        if (stmt_) {
            sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    bool Run() { return Step() == SQLITE_DONE; }
    int32_t Int(int column) const { return sqlite3_column_int(stmt_, column); }
    int64_t Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? reinterpret_cast<const char*>(text) : std::string();
    }
    // A blob of exactly the secret's size, else false.
    bool Secret(int column, SeatSecret* out) const {
        const void* blob = sqlite3_column_blob(stmt_, column);
        if (!blob || sqlite3_column_bytes(stmt_, column) != static_cast<int>(out->size())) {
            return false;
        }
        std::memcpy(out->data(), blob, out->size());
        return true;
    }

private:
    sqlite3_stmt* stmt_;
};

// Rolls back unless committed, so that an early return never leaves half a deal.
class CUserStore::Transaction {
public:
    explicit Transaction(CUserStore& store) : store_(store) {
        ok_ = store_.Use(StoreSql::Begin).Run();
    }
    ~Transaction() {
        if (ok_ && !committed_) {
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

CUserStore::CUserStore() = default;
CUserStore::~CUserStore() {
    Close();
}

CUserStore::Held CUserStore::Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    const bool open = db_ != nullptr;
    return Held{std::move(lock), open};
}

CUserStore::Statement CUserStore::Use(StoreSql which) {
    sqlite3_stmt*& kept = statements_[static_cast<size_t>(which)];
    if (!kept && sqlite3_prepare_v3(db_, StoreSqlText(which), -1, SQLITE_PREPARE_PERSISTENT, &kept,
                                    nullptr) != SQLITE_OK) {
        kept = nullptr;  // the next call tries again; this one fails at Step
    }
    return Statement(kept);
}

void CUserStore::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    CloseHeld();
}

void CUserStore::CloseHeld() {
    for (sqlite3_stmt*& kept : statements_) {
        sqlite3_finalize(kept);
        kept = nullptr;
    }
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool CUserStore::Open(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> hold(lock_);
    CloseHeld();
    // The store holds the seat secrets: a new database is the owner's only from the start
    // (SQLite gives its journal files the database's mode).
    if (!path.empty() && path[0] != ':') {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db_, 5000);
        if (sqlite3_exec(db_, kStoreConnectionSetup, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db_, kStoreSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
            MigrateHeld()) {
            return true;
        }
    }
    if (error) {
        *error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
    }
    CloseHeld();
    return false;
}

bool CUserStore::MigrateHeld() {
    for (const StoreColumnMigration& column : kStoreMigrations) {
        sqlite3_stmt* has = nullptr;
        if (sqlite3_prepare_v2(db_, column.has, -1, &has, nullptr) != SQLITE_OK) {
            return false;
        }
        const int rc = sqlite3_step(has);
        sqlite3_finalize(has);
        if (rc != SQLITE_ROW &&
            (rc != SQLITE_DONE ||
             sqlite3_exec(db_, column.add, nullptr, nullptr, nullptr) != SQLITE_OK)) {
            return false;
        }
    }
    return true;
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
    if (s.Bind(1, user_id).Step() != SQLITE_ROW) {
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
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Transaction tx(*this);
    if (!tx.ok() ||
        !Use(StoreSql::InsertDeal).Bind(1, table_no).Bind(2, game_no).Bind(3, flags).Run()) {
        return false;
    }
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (course && !Use(StoreSql::InsertCourse)
                       .Bind(1, id)
                       .Bind(2, course->banker)
                       .Bind(3, FinishOrderColumn(course->finishOrder))
                       .Bind(4, MovesColumn(course->moves))
                       .Bind(5, HandsColumn(course->hands))
                       .Run()) {
        return false;
    }
    std::vector<UserRecord> records;
    records.reserve(outcomes.size());
    for (const SeatOutcome& o : outcomes) {
        if (!Use(StoreSql::InsertSeat)
                 .Bind(1, id)
                 .Bind(2, o.chair)
                 .Bind(3, o.user_id)
                 .Bind(4, o.units)
                 .Bind(5, o.points)
                 .Bind(6, o.silver)
                 .Run()) {
            return false;
        }
        if (!Use(StoreSql::AddOutcome)
                 .Bind(1, o.user_id)
                 .Bind(2, o.points)
                 .Bind(3, o.silver)
                 .Bind(4, o.outcome > 0 ? 1 : 0)
                 .Bind(5, o.outcome < 0 ? 1 : 0)
                 .Bind(6, o.outcome == 0 ? 1 : 0)
                 .Bind(7, o.seconds)
                 .Run() ||
            sqlite3_changes(db_) != 1) {
            return false;
        }
        UserRecord r;
        if (!FindUserHeld(o.user_id, &r)) {
            return false;
        }
        const int32_t level = LevelForPoints(r.points);
        if (level != r.level) {
            if (!SetLevelHeld(o.user_id, level)) {
                return false;
            }
            r.level = level;
        }
        records.push_back(std::move(r));
    }
    if (!tx.Commit()) {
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

bool CUserStore::ApplyPenalty(int32_t user_id, int32_t points, int32_t silver,
                              UserRecord* updated) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Transaction tx(*this);
    if (!tx.ok() ||
        !Use(StoreSql::InsertPenalty).Bind(1, user_id).Bind(2, points).Bind(3, silver).Run() ||
        !Use(StoreSql::AddPenalty).Bind(1, user_id).Bind(2, points).Bind(3, silver).Run() ||
        sqlite3_changes(db_) != 1) {
        return false;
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
    if (s.Bind(1, user_id).Step() != SQLITE_ROW) {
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
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const int32_t chair = s.Int(1);
        if (chair >= 0 && chair < 5) {
            (*users)[static_cast<size_t>(chair)] = s.Int(0);
        }
    }
    return rc == SQLITE_DONE;
}

bool CUserStore::RoomSeatSecrets(int32_t room_id, std::vector<SeatSecretEntry>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SelectRoomSecrets);
    s.Bind(1, room_id);
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW) {
        SeatSecretEntry entry;
        entry.user_id = s.Int(0);
        if (s.Secret(1, &entry.secret) && entry.secret != SeatSecret{}) {
            out->push_back(entry);
        }
    }
    return rc == SQLITE_DONE;
}

bool CUserStore::TableDeals(int32_t table_no, std::vector<DealRecord>* out) {
    out->clear();
    const Held held = Hold();
    if (!held) {
        return false;
    }
    int rc = 0;
    {
        Statement s = Use(StoreSql::SelectTableDeals);
        s.Bind(1, table_no);
        while ((rc = s.Step()) == SQLITE_ROW) {
            out->push_back(ReadDeal(s));
        }
    }
    if (rc != SQLITE_DONE) {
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
        if (total.Bind(1, user_id).Step() != SQLITE_ROW) {
            return false;
        }
        if (count) {
            *count = total.Int(0);
        }
    }
    {
        Statement s = Use(StoreSql::SelectUserDeal);
        if (s.Bind(1, user_id).Bind(2, back).Step() != SQLITE_ROW) {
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
    int rc = 0;
    while ((rc = seats.Step()) == SQLITE_ROW) {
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
    return rc == SQLITE_DONE;
}

int64_t CUserStore::CountDeals() {
    const Held held = Hold();
    if (!held) {
        return -1;
    }
    Statement s = Use(StoreSql::CountDeals);
    return s.Step() == SQLITE_ROW ? s.Int64(0) : -1;
}

bool CUserStore::SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver) {
    const Held held = Hold();
    if (!held) {
        return false;
    }
    Statement s = Use(StoreSql::SumPointChanges);
    if (s.Bind(1, user_id).Step() != SQLITE_ROW) {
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
    return s.Step() == SQLITE_ROW ? s.Int64(0) : -1;
}

}  // namespace kelt::server
