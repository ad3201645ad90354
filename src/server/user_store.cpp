#include "server/user_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <sstream>

#include "server/levels.h"

namespace kelt::server {

namespace {

// A prepared statement that finalises itself; binds are 1-based as in SQLite.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, int64_t value) {
        if (stmt_) {
            sqlite3_bind_int64(stmt_, index, value);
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

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed, so that an early return never leaves half a deal.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (ok_ && !committed_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return ok_; }
    bool Commit() {
        committed_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return committed_;
    }

private:
    sqlite3* db_;
    bool ok_ = false;
    bool committed_ = false;
};

constexpr const char* kSelectUser =
    "SELECT user_id, name, nickname, portrait, points, silver, level, wins, losses, draws, "
    "experience, broken FROM users WHERE user_id = ?1";

void ReadUser(const Statement& s, UserRecord* out) {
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
}

std::string JoinChairs(const std::vector<int32_t>& chairs) {
    std::string text;
    for (size_t i = 0; i < chairs.size(); ++i) {
        text += (i ? "," : "") + std::to_string(chairs[i]);
    }
    return text;
}

std::vector<int32_t> SplitChairs(const std::string& text) {
    std::vector<int32_t> chairs;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        chairs.push_back(std::atoi(item.c_str()));
    }
    return chairs;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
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

}  // namespace

CUserStore::CUserStore() = default;
CUserStore::~CUserStore() {
    Close();
}

void CUserStore::Close() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool CUserStore::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CUserStore::Open(const std::string& path, std::string* error) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Close();
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        if (error) {
            *error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        }
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    // WAL lets the hall read while the server writes; NORMAL syncing keeps every committed
    // transaction across a killed process (only a power loss could cost the last ones).
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("PRAGMA foreign_keys=ON") || !Migrate()) {
        if (error) {
            *error = sqlite3_errmsg(db_);
        }
        Close();
        return false;
    }
    return true;
}

bool CUserStore::Migrate() {
    return Exec(
        "CREATE TABLE IF NOT EXISTS users ("
        " user_id INTEGER PRIMARY KEY, name TEXT NOT NULL, nickname TEXT NOT NULL DEFAULT '',"
        " portrait INTEGER NOT NULL DEFAULT 0, points INTEGER NOT NULL DEFAULT 0,"
        " silver INTEGER NOT NULL DEFAULT 0, level INTEGER NOT NULL DEFAULT 0,"
        " wins INTEGER NOT NULL DEFAULT 0, losses INTEGER NOT NULL DEFAULT 0,"
        " draws INTEGER NOT NULL DEFAULT 0, experience INTEGER NOT NULL DEFAULT 0,"
        " broken INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS deals ("
        " deal_id INTEGER PRIMARY KEY AUTOINCREMENT, table_no INTEGER NOT NULL,"
        " game_no INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " settled_at INTEGER NOT NULL DEFAULT (strftime('%s','now')));"
        "CREATE TABLE IF NOT EXISTS deal_seats ("
        " deal_id INTEGER NOT NULL REFERENCES deals(deal_id), chair INTEGER NOT NULL,"
        " user_id INTEGER NOT NULL, units INTEGER NOT NULL, points INTEGER NOT NULL,"
        " silver INTEGER NOT NULL, PRIMARY KEY (deal_id, chair));"
        // One row a deal, written with its settlement: the moves as lines of text cost one
        // insert, and read back whole.
        "CREATE TABLE IF NOT EXISTS deal_courses ("
        " deal_id INTEGER PRIMARY KEY REFERENCES deals(deal_id), banker INTEGER NOT NULL,"
        " finish_order TEXT NOT NULL, moves TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS deal_seats_user ON deal_seats(user_id);"
        "CREATE TABLE IF NOT EXISTS penalties ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
        " points INTEGER NOT NULL, silver INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS seat_tickets ("
        " user_id INTEGER PRIMARY KEY, room_id INTEGER NOT NULL, table_no INTEGER NOT NULL,"
        " chair_no INTEGER NOT NULL, watcher INTEGER NOT NULL);");
}

bool CUserStore::EnsureUser(const UserRecord& initial, UserRecord* out) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement insert(db_,
                     "INSERT OR IGNORE INTO users (user_id, name, nickname, portrait, points,"
                     " silver, level) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, initial.user_id)
        .Bind(2, initial.name)
        .Bind(3, initial.nickname)
        .Bind(4, initial.portrait)
        .Bind(5, initial.points)
        .Bind(6, initial.silver)
        .Bind(7, LevelForPoints(initial.points));
    if (!insert.Run()) {
        return false;
    }
    UserRecord stored;
    if (!FindUser(initial.user_id, &stored)) {
        return false;
    }
    if (out) {
        *out = stored;
    }
    return true;
}

bool CUserStore::FindUser(int32_t user_id, UserRecord* out) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_, kSelectUser);
    s.Bind(1, user_id);
    if (s.Step() != SQLITE_ROW) {
        return false;
    }
    ReadUser(s, out);
    return true;
}

bool CUserStore::SettleDeal(int32_t table_no, int32_t game_no, int32_t flags,
                            const std::vector<SeatOutcome>& outcomes,
                            std::vector<UserRecord>* updated, int64_t* deal_id,
                            const DealCourse* course) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Transaction tx(db_);
    if (!tx.ok()) {
        return false;
    }
    Statement deal(db_, "INSERT INTO deals (table_no, game_no, flags) VALUES (?1, ?2, ?3)");
    deal.Bind(1, table_no).Bind(2, game_no).Bind(3, flags);
    if (!deal.Run()) {
        return false;
    }
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (course) {
        Statement c(db_,
                    "INSERT INTO deal_courses (deal_id, banker, finish_order, moves)"
                    " VALUES (?1, ?2, ?3, ?4)");
        c.Bind(1, id)
            .Bind(2, course->banker)
            .Bind(3, JoinChairs(course->finishOrder))
            .Bind(4, JoinLines(course->moves));
        if (!c.Run()) {
            return false;
        }
    }
    std::vector<UserRecord> records;
    for (const SeatOutcome& o : outcomes) {
        Statement seat(db_,
                       "INSERT INTO deal_seats (deal_id, chair, user_id, units, points, silver)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        seat.Bind(1, id)
            .Bind(2, o.chair)
            .Bind(3, o.user_id)
            .Bind(4, o.units)
            .Bind(5, o.points)
            .Bind(6, o.silver);
        if (!seat.Run()) {
            return false;
        }
        Statement user(db_,
                       "UPDATE users SET points = points + ?2, silver = silver + ?3,"
                       " wins = wins + ?4, losses = losses + ?5, draws = draws + ?6,"
                       " experience = experience + ?7 WHERE user_id = ?1");
        user.Bind(1, o.user_id)
            .Bind(2, o.points)
            .Bind(3, o.silver)
            .Bind(4, o.outcome > 0 ? 1 : 0)
            .Bind(5, o.outcome < 0 ? 1 : 0)
            .Bind(6, o.outcome == 0 ? 1 : 0)
            .Bind(7, o.seconds);
        if (!user.Run() || sqlite3_changes(db_) != 1) {
            return false;
        }
        UserRecord r;
        if (!FindUser(o.user_id, &r)) {
            return false;
        }
        const int32_t level = LevelForPoints(r.points);
        if (level != r.level) {
            Statement lv(db_, "UPDATE users SET level = ?2 WHERE user_id = ?1");
            lv.Bind(1, o.user_id).Bind(2, level);
            if (!lv.Run()) {
                return false;
            }
            r.level = level;
        }
        records.push_back(r);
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
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Transaction tx(db_);
    if (!tx.ok()) {
        return false;
    }
    Statement p(db_, "INSERT INTO penalties (user_id, points, silver) VALUES (?1, ?2, ?3)");
    p.Bind(1, user_id).Bind(2, points).Bind(3, silver);
    Statement u(db_,
                "UPDATE users SET points = points + ?2, silver = silver + ?3,"
                " losses = losses + 1 WHERE user_id = ?1");
    u.Bind(1, user_id).Bind(2, points).Bind(3, silver);
    if (!p.Run() || !u.Run() || sqlite3_changes(db_) != 1) {
        return false;
    }
    UserRecord r;
    if (!FindUser(user_id, &r)) {
        return false;
    }
    r.level = LevelForPoints(r.points);
    Statement lv(db_, "UPDATE users SET level = ?2 WHERE user_id = ?1");
    lv.Bind(1, user_id).Bind(2, r.level);
    if (!lv.Run() || !tx.Commit()) {
        return false;
    }
    if (updated) {
        *updated = r;
    }
    return true;
}

bool CUserStore::AddBrokenConnection(int32_t user_id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_, "UPDATE users SET broken = broken + 1 WHERE user_id = ?1");
    s.Bind(1, user_id);
    return s.Run();
}

bool CUserStore::PutSeatTicket(const SeatTicket& t) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_,
                "INSERT OR REPLACE INTO seat_tickets (user_id, room_id, table_no, chair_no,"
                " watcher) VALUES (?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, t.user_id)
        .Bind(2, t.room_id)
        .Bind(3, t.table_no)
        .Bind(4, t.chair_no)
        .Bind(5, t.watcher);
    return s.Run();
}

bool CUserStore::FindSeatTicket(int32_t user_id, SeatTicket* out) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_,
                "SELECT user_id, room_id, table_no, chair_no, watcher FROM seat_tickets"
                " WHERE user_id = ?1");
    s.Bind(1, user_id);
    if (s.Step() != SQLITE_ROW) {
        return false;
    }
    out->user_id = s.Int(0);
    out->room_id = s.Int(1);
    out->table_no = s.Int(2);
    out->chair_no = s.Int(3);
    out->watcher = s.Int(4);
    return true;
}

bool CUserStore::RemoveSeatTicket(int32_t user_id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_, "DELETE FROM seat_tickets WHERE user_id = ?1");
    s.Bind(1, user_id);
    return s.Run();
}

bool CUserStore::TableDeals(int32_t table_no, std::vector<DealRecord>* out) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    out->clear();
    if (!db_) {
        return false;
    }
    Statement s(db_,
                "SELECT d.deal_id, d.game_no, d.flags, c.banker, c.finish_order, c.moves"
                " FROM deals d JOIN deal_courses c ON c.deal_id = d.deal_id"
                " WHERE d.table_no = ?1 ORDER BY d.deal_id");
    s.Bind(1, table_no);
    int rc = 0;
    while ((rc = s.Step()) == SQLITE_ROW) {
        DealRecord r;
        r.deal_id = s.Int64(0);
        r.table_no = table_no;
        r.game_no = s.Int(1);
        r.flags = s.Int(2);
        r.course.banker = s.Int(3);
        r.course.finishOrder = SplitChairs(s.Text(4));
        r.course.moves = SplitLines(s.Text(5));
        out->push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        return false;
    }
    for (DealRecord& r : *out) {
        Statement seats(db_, "SELECT chair, units, user_id FROM deal_seats WHERE deal_id = ?1");
        seats.Bind(1, r.deal_id);
        while ((rc = seats.Step()) == SQLITE_ROW) {
            const int32_t chair = seats.Int(0);
            if (chair >= 0 && chair < static_cast<int32_t>(r.units.size())) {
                r.units[static_cast<size_t>(chair)] = seats.Int(1);
                r.users[static_cast<size_t>(chair)] = seats.Int(2);
            }
        }
        if (rc != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

int64_t CUserStore::CountDeals() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return -1;
    }
    Statement s(db_, "SELECT COUNT(*) FROM deals");
    return s.Step() == SQLITE_ROW ? s.Int64(0) : -1;
}

bool CUserStore::SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return false;
    }
    Statement s(db_,
                "SELECT (SELECT COALESCE(SUM(points),0) FROM deal_seats WHERE user_id = ?1)"
                " + (SELECT COALESCE(SUM(points),0) FROM penalties WHERE user_id = ?1),"
                " (SELECT COALESCE(SUM(silver),0) FROM deal_seats WHERE user_id = ?1)"
                " + (SELECT COALESCE(SUM(silver),0) FROM penalties WHERE user_id = ?1)");
    s.Bind(1, user_id);
    if (s.Step() != SQLITE_ROW) {
        return false;
    }
    *points = s.Int64(0);
    *silver = s.Int64(1);
    return true;
}

int64_t CUserStore::CountUnbalancedDeals() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!db_) {
        return -1;
    }
    Statement s(db_,
                "SELECT (SELECT COUNT(*) FROM (SELECT deal_id FROM deal_seats GROUP BY deal_id"
                " HAVING SUM(units) <> 0 OR COUNT(*) <> 5))"
                " + (SELECT COUNT(*) FROM deals d WHERE NOT EXISTS"
                " (SELECT 1 FROM deal_seats s WHERE s.deal_id = d.deal_id))");
    return s.Step() == SQLITE_ROW ? s.Int64(0) : -1;
}

}  // namespace kelt::server
