#include "lobby/account_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

namespace kelt::lobby {

namespace {
struct StmtFree {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;

Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    return Stmt(s);
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    const auto* p = sqlite3_column_text(s, column);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}
}  // namespace

CAccountStore::~CAccountStore() {
    if (db_ != nullptr) {
        sqlite3_close(db_);
    }
}

bool CAccountStore::Open(const std::string& path, std::string* error) {
    // The file holds password hashes: owner only from its first byte.
    const mode_t old = ::umask(077);
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    ::umask(old);
    if (rc != SQLITE_OK) {
        *error = db_ ? sqlite3_errmsg(db_) : "cannot open";
        return false;
    }
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS accounts ("
        " user_id INTEGER PRIMARY KEY,"
        " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " password_hash TEXT NOT NULL,"
        " created INTEGER NOT NULL DEFAULT (strftime('%s','now')));";
    char* message = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = message ? message : "schema";
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool CAccountStore::Find(const std::string& name, Account* out) {
    Stmt s = Prepare(db_, "SELECT user_id, name, password_hash FROM accounts WHERE name = ?");
    if (!s) {
        return false;
    }
    BindText(s.get(), 1, name);
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        return false;
    }
    out->userId = sqlite3_column_int(s.get(), 0);
    out->name = ColumnText(s.get(), 1);
    out->passwordHash = ColumnText(s.get(), 2);
    return true;
}

bool CAccountStore::Create(const std::string& name, const std::string& passwordHash, Account* out) {
    Stmt s = Prepare(db_,
                     "INSERT INTO accounts (user_id, name, password_hash) "
                     "SELECT COALESCE(MAX(user_id) + 1, ?), ?, ? FROM accounts");
    if (!s) {
        return false;
    }
    sqlite3_bind_int(s.get(), 1, kFirstUserId);
    BindText(s.get(), 2, name);
    BindText(s.get(), 3, passwordHash);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        return false;  // UNIQUE: the name is taken
    }
    return Find(name, out);
}

bool CAccountStore::SetPasswordHash(int32_t userId, const std::string& passwordHash) {
    Stmt s = Prepare(db_, "UPDATE accounts SET password_hash = ? WHERE user_id = ?");
    if (!s) {
        return false;
    }
    BindText(s.get(), 1, passwordHash);
    sqlite3_bind_int(s.get(), 2, userId);
    return sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
}

}  // namespace kelt::lobby
