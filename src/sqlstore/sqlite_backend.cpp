// A store in one SQLite file in WAL mode, shared by the processes of one machine.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <vector>

#include "sqlstore/backend.h"
#include "sqlstore/backends.h"

namespace kelt::sqlstore {
namespace {

// Run once per connection. WAL lets readers go on while one process writes; NORMAL syncing
// keeps every committed transaction across a killed process (only a power loss could cost
// the last ones).
constexpr const char* kConnectionSetup =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";

// The transaction statements, kept after the schema's own.
constexpr const char* kTransactionTexts[] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};

class SqliteBackend;

// Owns one prepared sqlite3_stmt and finalizes it on destruction. The backend keeps these objects
// in statements_, so owner_ outlives them, and Step() uses it to record the outcome of each step.
class SqliteStatement final : public IStatement {
public:
    SqliteStatement(SqliteBackend& owner, sqlite3_stmt* stmt) : owner_(owner), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void Bind(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, const std::string& text) override {
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may
        // go before Step(). The length is passed explicitly instead of being found by a
        // terminator.
        sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindBytes(int index, std::span<const uint8_t> bytes) override {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    StepResult Step() override;
    int64_t Int64(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const override {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        // A NULL column yields a null pointer, which must not reach std::string; it is returned as
        // an empty string.
        return text ? reinterpret_cast<const char*>(text) : std::string();
    }
    std::string Bytes(int column) const override {
        // The pointer is fetched before the size because fetching it may convert the value, and
        // the size must describe the converted form.
        const void* blob = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return blob ? std::string(static_cast<const char*>(blob), static_cast<size_t>(size))
                    : std::string();
    }
    // SQLite counts this per connection, not per statement: read it before another insert, update
    // or delete runs on the same backend.
    int64_t Changes() const override { return sqlite3_changes64(sqlite3_db_handle(stmt_)); }
    void Reset() override {
        // sqlite3_reset leaves the bound values in place, so they are cleared separately.
        // Otherwise a parameter left unbound in the next use would silently keep its previous
        // value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    SqliteBackend& owner_;
    sqlite3_stmt* stmt_;
};

class SqliteBackend final : public IBackend {
public:
    SqliteBackend(std::string path, const Schema& schema)
        : path_(std::move(path)), schema_(schema), statements_(schema.statements.size() + 3) {}
    ~SqliteBackend() override { Disconnect(); }

    platform::Status Connect() override {
        Disconnect();
        // A store may hold secrets: a new database is the owner's only from the start (SQLite
        // gives its journal files the database's mode). Only a file that is not there yet is
        // opened here: closing any descriptor of a file drops every POSIX lock the process
        // holds on it, so another connection of this process to an existing store would lose
        // its locks, and another program closing its own connection would then take the store
        // for unused and remove the log under it.
        if (!path_.empty() && path_[0] != ':') {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        const int rc = sqlite3_open_v2(
            path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
            nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 5000);
            if (sqlite3_exec(db_, kConnectionSetup, nullptr, nullptr, nullptr) == SQLITE_OK) {
                return {};
            }
        }
        platform::Status failed =
            platform::Status::Fail(db_ ? sqlite3_errmsg(db_) : "cannot open database");
        Disconnect();
        return failed;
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
    bool Reconnect(std::chrono::milliseconds) override { return db_ != nullptr; }

    IStatement* Statement(size_t index) override {
        if (index >= statements_.size()) {
            return nullptr;
        }
        auto& kept = statements_[index];
        if (!kept && db_) {
            const size_t own = schema_.statements.size();
            const char* text =
                index < own ? schema_.statements[index] : kTransactionTexts[index - own];
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db_, text, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) ==
                SQLITE_OK) {
                kept = std::make_unique<SqliteStatement>(*this, stmt);
            } else {
                Failed();
            }
        }
        return kept.get();
    }
    bool Begin() override { return RunKept(0); }
    bool Commit() override { return RunKept(1); }
    bool Rollback() override { return RunKept(2); }
    bool Exec(const char* sql) override {
        if (db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
            fault_ = Fault::None;
            return true;
        }
        Failed();
        return false;
    }
    StepResult QueryInt(const char* sql, int64_t* value) override {
        sqlite3_stmt* stmt = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            Failed();
            return StepResult::Error;
        }
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            *value = sqlite3_column_int64(stmt, 0);
        }
        Stepped(rc);
        sqlite3_finalize(stmt);
        return rc == SQLITE_ROW    ? StepResult::Row
               : rc == SQLITE_DONE ? StepResult::Done
                                   : StepResult::Error;
    }
    bool IsPostgres() const override { return false; }
    Fault LastFault() const override { return fault_; }
    bool AnswerLost() const override { return false; }
    std::string LastError() const override { return db_ ? sqlite3_errmsg(db_) : "not open"; }
    std::string Describe() const override { return "sqlite " + path_; }

    void Stepped(int rc) {
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            fault_ = Fault::None;
        } else {
            Failed();
        }
    }

private:
    // Reset straight after the step, so the statement is ready for the next transaction; the fault
    // was already recorded by Step().
    bool RunKept(size_t transactionStatement) {
        IStatement* s = Statement(schema_.statements.size() + transactionStatement);
        if (!s) {
            return false;
        }
        const bool ok = s->Step() == StepResult::Done;
        s->Reset();
        return ok;
    }

    // Extended codes tell unique and primary key violations from other constraint failures. Busy
    // variants share the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    // With no connection the result is Fault::Other.
    void Failed() {
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
        fault_ = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY
                     ? Fault::Duplicate
                 : (code & 0xff) == SQLITE_BUSY ? Fault::Conflict
                                                : Fault::Other;
    }

    std::string path_;
    // Held by reference, so the schema must outlive the backend.
    const Schema& schema_;
    sqlite3* db_ = nullptr;
    std::vector<std::unique_ptr<SqliteStatement>> statements_;
    Fault fault_ = Fault::None;
};

// Defined after SqliteBackend because calling Stepped() needs the complete class.
StepResult SqliteStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    owner_.Stepped(rc);
    return rc == SQLITE_ROW    ? StepResult::Row
           : rc == SQLITE_DONE ? StepResult::Done
                               : StepResult::Error;
}

}  // namespace

// Touches no file; the database is opened or created in Connect().
std::unique_ptr<IBackend> MakeSqliteBackend(const std::string& path, const Schema& schema) {
    return std::make_unique<SqliteBackend>(path, schema);
}

}  // namespace kelt::sqlstore
