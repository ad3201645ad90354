#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "server/user_store_sql.h"

namespace kelt::server {

enum class StoreStep { Row, Done, Error };

// Why the last statement of a back-end failed: the store retries a lost connection or a
// conflict with another server's transaction, and takes a duplicate deal key as a settlement
// already made.
enum class StoreFault { None, Duplicate, ConnectionLost, Conflict, Other };

// One of the store's statements on a back-end's connection. Binds are 1-based; Step runs the
// statement on its first call and walks its rows; Reset readies it for the next use.
class IStoreStatement {
public:
    virtual ~IStoreStatement() = default;
    virtual void Bind(int index, int64_t value) = 0;
    virtual void Bind(int index, const std::string& text) = 0;
    virtual void BindBytes(int index, std::span<const uint8_t> bytes) = 0;
    virtual StoreStep Step() = 0;
    virtual int64_t Int64(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // Empty for NULL.
    virtual std::string Bytes(int column) const = 0;
    // Rows changed by the statement just run.
    virtual int64_t Changes() const = 0;
    virtual void Reset() = 0;
};

// A database the user store runs on: SQLite in a file, or a PostgreSQL server shared by
// several game servers. Not thread-safe; the store serialises its calls.
class IStoreBackend {
public:
    virtual ~IStoreBackend() = default;
    virtual bool Connect(std::string* error) = 0;
    virtual void Disconnect() = 0;
    // False once a statement found the connection gone.
    virtual bool Connected() const = 0;
    // One attempt to get a lost connection back; statements are prepared again on their next
    // use.
    virtual bool Reconnect() = 0;
    // The kept statement, prepared on first use; null when it cannot be prepared.
    virtual IStoreStatement* Statement(StoreSql which) = 0;
    // Statements without parameters, several at once (the schema's).
    virtual bool Exec(const char* sql) = 0;
    virtual StoreFault LastFault() const = 0;
    virtual std::string LastError() const = 0;
    // The schema's steps in this back-end's types, and what keeps two processes from running
    // them at once (inside the migrating transaction; null when Begin already does).
    virtual std::span<const StoreMigration> Migrations() const = 0;
    virtual const char* MigrationLock() const = 0;
    // Fixes of stores older than the schema's versions, run after the migrations.
    virtual bool UpgradeLegacy() { return true; }
    // Where the store is, for logs: never a password.
    virtual std::string Describe() const = 0;
};

// A "postgresql://" or "postgres://" target goes to PostgreSQL, anything else is an SQLite
// file.
bool IsPostgresTarget(const std::string& target);
std::unique_ptr<IStoreBackend> MakeSqliteBackend(const std::string& path);
std::unique_ptr<IStoreBackend> MakePostgresBackend(const std::string& conninfo);

}  // namespace kelt::server
