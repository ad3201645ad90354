/*
 * Turns a target string into a connected store whose tables match the program's schema. The
 * target's form picks PostgreSQL or SQLite, Connect has to succeed first, and then the pending
 * migration steps run in one transaction. The version table records progress and is read and
 * written inside that transaction, so a step and its version row commit or roll back together. The
 * SQLite column repairs come after the commit.
 */
#include <libpq-fe.h>

#include <cctype>
#include <cstring>
#include <string>

#include "sqlstore/backend.h"
#include "sqlstore/backends.h"

namespace kelt::sqlstore {
namespace {

// Serialises every migrating transaction of every process on the same PostgreSQL database.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7305521)";

// False with *newer set when the store has a version this program does not know.
bool MigrateInTransaction(IBackend& backend, const Schema& schema, std::string* newer) {
    const std::string table = schema.versionTable;
    // Taken before the version is read, so migrating processes take turns from here; PostgreSQL
    // releases the lock when the transaction ends. SQLite needs no counterpart, as its Begin is
    // BEGIN IMMEDIATE, which already takes the write lock.
    if ((backend.IsPostgres() && !backend.Exec(kMigrationLock)) ||
        !backend.Exec(
            ("CREATE TABLE IF NOT EXISTS " + table + " (version INTEGER NOT NULL)").c_str())) {
        return false;
    }
    int64_t version = 0;
    if (backend.QueryInt(("SELECT COALESCE(MAX(version), 0) FROM " + table).c_str(), &version) !=
        StepResult::Row) {
        return false;
    }
    const auto steps = backend.IsPostgres() ? schema.postgresMigrations : schema.sqliteMigrations;
    // Relies on the steps being in ascending order: the last one counts as the newest version
    // known.
    if (!steps.empty() && version > steps.back().version) {
        *newer = "version " + std::to_string(version) + " is newer than this program's " +
                 std::to_string(steps.back().version);
        return false;  // leave it alone
    }
    // A store at version 2 with steps 1, 2 and 3 runs just step 3; an empty version table reads as
    // 0. Each applied step adds a row, and MAX finds the latest.
    for (const Migration& step : steps) {
        if (step.version > version &&
            (!backend.Exec(step.sql) ||
             !backend.Exec(("INSERT INTO " + table + " (version) VALUES (" +
                            std::to_string(step.version) + ")")
                               .c_str()))) {
            return false;
        }
    }
    return true;
}

bool FixLegacyColumns(IBackend& backend, const Schema& schema) {
    if (backend.IsPostgres()) {
        return true;
    }
    for (const ColumnFix& column : schema.sqliteColumnFixes) {
        int64_t found = 0;
        const StepResult has = backend.QueryInt(column.has, &found);
        // A row means the column is there, whatever value it holds; Done, no row, calls for the
        // add.
        if (has == StepResult::Error || (has == StepResult::Done && !backend.Exec(column.add))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsPostgresTarget(const std::string& target) {
    if (target.starts_with("postgresql://") || target.starts_with("postgres://")) {
        return true;
    }
    // A libpq keyword string ("host=db.example.org dbname=kelt_store ..."): its first word is
    // a keyword libpq knows, followed by "=", and libpq parses the whole. An SQLite file of
    // such a name is given as "./host=...".
    size_t start = 0;
    while (start < target.size() && std::isspace(static_cast<unsigned char>(target[start]))) {
        ++start;
    }
    size_t end = start;
    while (end < target.size() &&
           (std::isalnum(static_cast<unsigned char>(target[end])) || target[end] == '_')) {
        ++end;
    }
    size_t equals = end;
    while (equals < target.size() && std::isspace(static_cast<unsigned char>(target[equals]))) {
        ++equals;
    }
    // "host = x" gives start 0, end 4, equals 5 and goes on; "store.db" stops at the dot and
    // counts as a file.
    if (end == start || equals >= target.size() || target[equals] != '=') {
        return false;
    }
    const std::string keyword = target.substr(start, end - start);
    PQconninfoOption* options = PQconninfoParse(target.c_str(), nullptr);
    if (!options) {
        return false;
    }
    bool known = false;
    for (const PQconninfoOption* o = options; o->keyword && !known; ++o) {
        known = keyword == o->keyword;
    }
    PQconninfoFree(options);
    return known;
}

std::unique_ptr<IBackend> MakeBackend(const std::string& target, const Schema& schema) {
    return IsPostgresTarget(target) ? MakePostgresBackend(target, schema)
                                    : MakeSqliteBackend(target, schema);
}

std::string DescribeTarget(const std::string& target) {
    // Static because a backend may keep a reference to its schema, as the SQLite one does.
    static constexpr Schema kNone{};
    return MakeBackend(target, kNone)->Describe();
}

platform::Status Migrate(IBackend& backend, const Schema& schema) {
    bool ok = backend.Begin();
    std::string newer;
    if (ok && !MigrateInTransaction(backend, schema, &newer)) {
        // The reason before the rollback.
        platform::Status failed =
            platform::Status::Fail(newer.empty() ? backend.LastError() : newer);
        backend.Rollback();
        return failed;
    }
    // A failed repair leaves the migrations committed; the next opening skips those and tries the
    // repairs again.
    ok = ok && backend.Commit() && FixLegacyColumns(backend, schema);
    if (!ok) {
        return platform::Status::Fail(backend.LastError());
    }
    return {};
}

// The schema must outlive the returned backend.
platform::Result<std::unique_ptr<IBackend>> OpenStore(const std::string& target,
                                                      const Schema& schema) {
    std::unique_ptr<IBackend> backend = MakeBackend(target, schema);
    if (platform::Status connected = backend->Connect(); !connected) {
        return connected;
    }
    if (platform::Status migrated = Migrate(*backend, schema); !migrated) {
        return migrated.Within("schema");
    }
    return backend;
}

}  // namespace kelt::sqlstore
