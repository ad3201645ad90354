#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/status.h"

namespace kelt::sqlstore {

enum class StepResult { Row, Done, Error };

// Why the last statement of a back-end failed: a store may retry a lost connection or a
// conflict with another process's transaction, and may take a duplicate key as a write that
// already went through.
enum class Fault { None, Duplicate, ConnectionLost, Conflict, Other };

// One step of a schema; a store records the last one it has had in its version table.
struct Migration {
    int version;
    const char* sql;
};

// A column added to SQLite stores before their schema had versions: added once, when `has`
// finds no row.
struct ColumnFix {
    const char* has;
    const char* add;
};

// What a store runs, fixed by the program that owns it: its statements, numbered by its own
// enum, in the SQL both back-ends speak (parameters ?1, ?2 ...; PostgreSQL gets them as $1,
// $2 ...), and its schema as versioned steps in each back-end's types. The texts are the
// program's own constants, never outside input; the data must outlive every back-end.
struct Schema {
    std::span<const char* const> statements;
    // Records the versions applied; each store of a database has its own.
    const char* versionTable = "schema_version";
    std::span<const Migration> sqliteMigrations;
    std::span<const Migration> postgresMigrations;
    std::span<const ColumnFix> sqliteColumnFixes = {};
};

// One statement on a back-end's connection. Binds are 1-based; Step runs the statement on its
// first call and walks its rows; Reset readies it for the next use.
class IStatement {
public:
    virtual ~IStatement() = default;
    virtual void Bind(int index, int64_t value) = 0;
    virtual void Bind(int index, const std::string& text) = 0;
    virtual void BindBytes(int index, std::span<const uint8_t> bytes) = 0;
    virtual StepResult Step() = 0;
    virtual int64_t Int64(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // Empty for NULL.
    virtual std::string Bytes(int column) const = 0;
    // Rows changed by the statement just run.
    virtual int64_t Changes() const = 0;
    virtual void Reset() = 0;
};

// A database a store runs on: an SQLite file on one machine, or a PostgreSQL server shared by
// the processes of several. Not thread-safe; the store serialises its calls.
class IBackend {
public:
    virtual ~IBackend() = default;
    virtual platform::Status Connect() = 0;
    virtual void Disconnect() = 0;
    // False once a statement found the connection gone.
    virtual bool Connected() const = 0;
    // One attempt to get a lost connection back within the time given (a PostgreSQL target
    // naming several machines tries them all at once and keeps the first in its list that
    // answers as asked); statements are prepared again on their next use.
    virtual bool Reconnect(std::chrono::milliseconds within) = 0;
    // The schema's statement `index`, prepared on first use and kept; null when it cannot be
    // prepared.
    virtual IStatement* Statement(size_t index) = 0;
    // A transaction of its own; on SQLite it takes the write lock up front, so that a busy
    // database waits at the start and not halfway.
    virtual bool Begin() = 0;
    virtual bool Commit() = 0;
    virtual bool Rollback() = 0;
    // Statements without parameters, several at once (the schema's).
    virtual bool Exec(const char* sql) = 0;
    // A statement without parameters run once: the first column of its first row.
    virtual StepResult QueryInt(const char* sql, int64_t* value) = 0;
    virtual bool IsPostgres() const = 0;
    virtual Fault LastFault() const = 0;
    // The last statement's connection died without an answer from the database (not even an
    // error): it may have done its work. False when the database said why it failed.
    virtual bool AnswerLost() const = 0;
    virtual std::string LastError() const = 0;
    // Where the store is, for logs: never a password.
    virtual std::string Describe() const = 0;
};

// A "postgresql://" or "postgres://" URL or a libpq keyword string ("host=... dbname=...")
// goes to PostgreSQL, anything else is an SQLite file.
bool IsPostgresTarget(const std::string& target);
std::unique_ptr<IBackend> MakeBackend(const std::string& target, const Schema& schema);
// Where a target points, fit for a log: a PostgreSQL target's host, port and database, never
// its password.
std::string DescribeTarget(const std::string& target);

// Brings the schema to its newest version in one transaction (on PostgreSQL under a lock, so
// that processes starting together migrate one after the other), then adds the columns of
// SQLite stores older than versions. A store written by a newer program is refused (its
// version is left as it is); a failure says the database's reason.
platform::Status Migrate(IBackend& backend, const Schema& schema);

// A connected back-end with its schema up to date, or the reason there is none (never a
// password; DescribeTarget says where the store was).
platform::Result<std::unique_ptr<IBackend>> OpenStore(const std::string& target,
                                                      const Schema& schema);

}  // namespace kelt::sqlstore
