// The store in one SQLite file in WAL mode, shared by the server and the hall of one machine.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>

#include "server/store_backend.h"

namespace kelt::server {
namespace {

// Runs the store's fixed set of statements on one SQLite connection. Statement() compiles SQL on
// first use and keeps it in a table indexed by StoreSql; the caller then binds, steps and resets
// the kept object. Each step reports its result code back to the connection, which sorts it into
// the fault that LastFault() returns. The statements hang on the connection, so Disconnect() drops
// them before closing it, and a pointer got from Statement() is dead after that.
class SqliteBackend;

class SqliteStatement final : public IStoreStatement {
public:
    SqliteStatement(SqliteBackend& owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
    // The wrapper owns the compiled statement, so copying is deleted: two copies would finalize it
    // twice.
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void Bind(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, const std::string& text) override {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may be a
        // temporary that is gone before Step().
        sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindBytes(int index, std::span<const uint8_t> bytes) override {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    StoreStep Step() override;
    int64_t Int64(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const override {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        // SQLite gives a null pointer for a NULL column, and building a string from null is
        // undefined, so NULL reads as empty.
        return text ? reinterpret_cast<const char*>(text) : std::string();
    }
    std::string Bytes(int column) const override {
        const void* blob = sqlite3_column_blob(stmt_, column);
        // The size is asked for after the blob, since fetching the blob may convert the column and
        // change its length.
        const int size = sqlite3_column_bytes(stmt_, column);
        return blob ? std::string(static_cast<const char*>(blob), static_cast<size_t>(size))
                    : std::string();
    }
    // The count belongs to the connection, not to this statement: read it before another insert,
    // update or delete runs.
    int64_t Changes() const override { return sqlite3_changes64(sqlite3_db_handle(stmt_)); }
    void Reset() override {
        sqlite3_reset(stmt_);
        // A reset alone keeps the old bindings; clearing them makes a parameter left unbound next
        // time NULL instead of the last call's value.
        sqlite3_clear_bindings(stmt_);
    }

private:
    SqliteBackend& owner_;
    sqlite3_stmt* stmt_;
};

class SqliteBackend final : public IStoreBackend {
public:
    explicit SqliteBackend(std::string path) : path_(std::move(path)) {}
    ~SqliteBackend() override { Disconnect(); }

    bool Connect(std::string* error) override {
        Disconnect();
        // The store holds the seat secrets: a new database is the owner's only from the start
        // (SQLite gives its journal files the database's mode).
        if (!path_.empty() && path_[0] != ':') {
            // There is no O_TRUNC, so an existing database keeps its content and its mode. A
            // failed open is not reported here, as sqlite3_open_v2 below meets the same path and
            // gives the error.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        const int rc = sqlite3_open_v2(
            path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
            nullptr);
        if (rc == SQLITE_OK) {
            // Set before the setup statements, so that they too wait up to 5 seconds for another
            // process's lock.
            sqlite3_busy_timeout(db_, 5000);
            if (sqlite3_exec(db_, kStoreConnectionSetup, nullptr, nullptr, nullptr) == SQLITE_OK) {
                return true;
            }
        }
        // The message lives in the connection, so it is copied before Disconnect() closes it. A
        // failed open usually still leaves a handle that must be closed.
        if (error) {
            *error = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        }
        Disconnect();
        return false;
    }
    void Disconnect() override {
        for (auto& kept : statements_) {
            kept.reset();
        }
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }
    bool Connected() const override { return db_ != nullptr; }
    // A local file has no link to lose, so nothing is reopened: this only tells whether Connect()
    // succeeded.
    bool Reconnect() override { return db_ != nullptr; }

    IStoreStatement* Statement(StoreSql which) override {
        auto& kept = statements_[static_cast<size_t>(which)];
        // A statement that fails to compile leaves its slot empty, so the next call tries again.
        if (!kept && db_) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db_, StoreSqlText(which), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                                   nullptr) == SQLITE_OK) {
                kept = std::make_unique<SqliteStatement>(*this, stmt);
            } else {
                Failed();
            }
        }
        return kept.get();
    }
    bool Exec(const char* sql) override {
        if (db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
            fault_ = StoreFault::None;
            return true;
        }
        Failed();
        return false;
    }
    StoreFault LastFault() const override { return fault_; }
    std::string LastError() const override { return db_ ? sqlite3_errmsg(db_) : "not open"; }
    std::span<const StoreMigration> Migrations() const override { return kSqliteMigrations; }
    const char* MigrationLock() const override { return nullptr; }  // BEGIN IMMEDIATE locks
    bool UpgradeLegacy() override {
        for (const StoreColumnMigration& column : kStoreColumnMigrations) {
            sqlite3_stmt* has = nullptr;
            if (sqlite3_prepare_v2(db_, column.has, -1, &has, nullptr) != SQLITE_OK) {
                return false;
            }
            const int rc = sqlite3_step(has);
            // The probe is finalized before the column is added, so its read is not still open on
            // the table being altered.
            sqlite3_finalize(has);
            // A row means the column is there already; no row means it is missing and column.add
            // runs. Other codes end the upgrade.
            if (rc != SQLITE_ROW && (rc != SQLITE_DONE || !Exec(column.add))) {
                return false;
            }
        }
        return true;
    }
    std::string Describe() const override { return "sqlite " + path_; }

    void Stepped(int rc) {
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            fault_ = StoreFault::None;
        } else {
            Failed();
        }
    }

private:
    void Failed() {
        // The extended code is needed to tell constraints apart: 2067 (unique) and 1555 (primary
        // key) both have 19 in the low byte, as other constraint failures do. For busy the low
        // byte is enough: 517, a stale snapshot, is 2 * 256 + 5, and 5 is SQLITE_BUSY.
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
        fault_ = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY
                     ? StoreFault::Duplicate
                 : (code & 0xff) == SQLITE_BUSY ? StoreFault::Conflict
                                                : StoreFault::Other;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    std::array<std::unique_ptr<SqliteStatement>, kStoreSqlCount> statements_{};
    StoreFault fault_ = StoreFault::None;
};

StoreStep SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    // The fault is recorded before returning, so LastFault() already fits the result the caller
    // sees.
    owner_.Stepped(rc);
    return rc == SQLITE_ROW    ? StoreStep::Row
           : rc == SQLITE_DONE ? StoreStep::Done
                               : StoreStep::Error;
}

}  // namespace

bool IsPostgresTarget(const std::string& target) {
    return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::unique_ptr<IStoreBackend> MakeSqliteBackend(const std::string& path) {
    return std::make_unique<SqliteBackend>(path);
}

}  // namespace kelt::server
