#include "lobby/account_store.h"

#include <array>

#include "sqlstore/backend.h"
#include "sqlstore/statement_handle.h"

namespace kelt::lobby {

namespace {

using sqlstore::CStatementHandle;
using sqlstore::Fault;

enum class AccountSql : size_t { Find, Create, CreateWithId, SetPasswordHash, kCount };

constexpr std::array<const char*, static_cast<size_t>(AccountSql::kCount)> kAccountSqlTexts = {
    // Find
    "SELECT user_id, name, password_hash FROM accounts WHERE name_key = ?1",
    // Create: the next id above the highest handed out (one lobby hands out ids, so no two
    // race); a local game's accounts below the first id keep theirs
    "INSERT INTO accounts (user_id, name, name_key, password_hash)"
    " SELECT COALESCE(MAX(user_id) + 1, ?1), ?2, ?3, ?4 FROM accounts WHERE user_id >= ?1"
    " RETURNING user_id",
    // CreateWithId
    "INSERT INTO accounts (user_id, name, name_key, password_hash) VALUES (?1, ?2, ?3, ?4)",
    // SetPasswordHash
    "UPDATE accounts SET password_hash = ?2 WHERE user_id = ?1",
};

// The first table, as lobbies kept it before the schema had versions (an existing file skips
// it). SQLite's NOCASE is ASCII-only, as is the name key that replaces it.
constexpr const char* kSqliteAccounts =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " password_hash TEXT NOT NULL,"
    " created INTEGER NOT NULL DEFAULT (strftime('%s','now')));";
constexpr const char* kPgAccounts =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL,"
    " created BIGINT NOT NULL DEFAULT (EXTRACT(EPOCH FROM now())::BIGINT));";
// Names compare through a key folded by the lobby, the same on both back-ends. The names
// already kept get theirs from SQLite's lower(), which folds ASCII letters only, like NameKey.
constexpr const char* kAddNameKey =
    "ALTER TABLE accounts ADD COLUMN name_key TEXT;"
    "UPDATE accounts SET name_key = lower(name);"
    "CREATE UNIQUE INDEX accounts_folded_name ON accounts(name_key);";

constexpr sqlstore::Migration kSqliteMigrations[] = {{1, kSqliteAccounts}, {2, kAddNameKey}};
constexpr sqlstore::Migration kPgMigrations[] = {{1, kPgAccounts}, {2, kAddNameKey}};

constexpr sqlstore::Schema kAccountSchema{
    .statements = kAccountSqlTexts,
    .versionTable = "account_schema_version",
    .sqliteMigrations = kSqliteMigrations,
    .postgresMigrations = kPgMigrations,
};

std::string NameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace

CAccountStore::CAccountStore() = default;
CAccountStore::~CAccountStore() = default;

bool CAccountStore::Open(const std::string& target, std::string* error) {
    backend_ = sqlstore::OpenStore(target, kAccountSchema, error);
    if (!backend_ && error) {
        *error = "accounts database " + sqlstore::DescribeTarget(target) + ": " + *error;
    }
    return backend_ != nullptr;
}

void CAccountStore::Close() {
    backend_.reset();
}

bool CAccountStore::Ready() {
    return backend_ && (backend_->Connected() || backend_->Reconnect());
}

namespace {

CStatementHandle Use(sqlstore::IBackend& backend, AccountSql which) {
    return CStatementHandle(backend.Statement(static_cast<size_t>(which)));
}

// A statement that found the connection gone is sent once more on a new one.
template <typename Attempt>
bool OnceMore(sqlstore::IBackend& backend, Attempt attempt) {
    if (attempt()) {
        return true;
    }
    return backend.LastFault() == Fault::ConnectionLost && backend.Reconnect() && attempt();
}

}  // namespace

bool CAccountStore::Find(const std::string& name, Account* out) {
    if (!Ready()) {
        return false;
    }
    const std::string key = NameKey(name);
    return OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::Find);
        if (!s.Bind(1, key).Row()) {
            return false;
        }
        out->userId = s.Int(0);
        out->name = s.Text(1);
        out->passwordHash = s.Text(2);
        return true;
    });
}

bool CAccountStore::Create(const std::string& name, const std::string& passwordHash, Account* out) {
    if (!Ready()) {
        return false;
    }
    const bool created = OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::Create);
        s.Bind(1, int64_t{kFirstUserId}).Bind(2, name).Bind(3, NameKey(name)).Bind(4, passwordHash);
        if (!s.Row()) {
            return false;
        }
        out->userId = s.Int(0);
        return true;
    });
    if (created) {
        out->name = name;
        out->passwordHash = passwordHash;
        return true;
    }
    // Sent again after a lost answer, the account may be there already: the hash, salted for
    // this call, tells it apart from an account someone else made under the name.
    Account found;
    if (backend_->LastFault() != Fault::Duplicate || !Find(name, &found) ||
        found.passwordHash != passwordHash) {
        return false;
    }
    *out = found;
    return true;
}

bool CAccountStore::CreateWithId(int32_t userId, const std::string& name,
                                 const std::string& passwordHash, Account* out) {
    if (!Ready()) {
        return false;
    }
    const bool created = OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::CreateWithId);
        return s.Bind(1, int64_t{userId})
            .Bind(2, name)
            .Bind(3, NameKey(name))
            .Bind(4, passwordHash)
            .Run();
    });
    if (!created) {
        return false;  // the id or the name is taken
    }
    *out = {userId, name, passwordHash};
    return true;
}

bool CAccountStore::SetPasswordHash(int32_t userId, const std::string& passwordHash) {
    if (!Ready()) {
        return false;
    }
    return OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::SetPasswordHash);
        return s.Bind(1, int64_t{userId}).Bind(2, passwordHash).Run() && s.Changes() == 1;
    });
}

}  // namespace kelt::lobby
