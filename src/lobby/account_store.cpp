#include "lobby/account_store.h"

#include <sodium.h>

#include <array>
#include <ctime>
#include <utility>
#include <vector>

#include "lobby/account_names.h"
#include "sqlstore/backend.h"
#include "sqlstore/statement_handle.h"

namespace kelt::lobby {

namespace {

using sqlstore::CStatementHandle;
using sqlstore::Fault;

// How long the lobby gives a lost database connection to come back before a call fails.
constexpr std::chrono::milliseconds kReconnectWithin{5000};

enum class AccountSql : size_t {
    Find,
    Create,
    CreateWithId,
    SetPasswordHash,
    FindById,
    FindToken,
    AddToken,
    TrimTokens,
    DropToken,
    Unskeletoned,
    SetSkeleton,
    kCount
};

constexpr std::array<const char*, static_cast<size_t>(AccountSql::kCount)> kAccountSqlTexts = {
    // Find
    "SELECT user_id, name, password_hash FROM accounts WHERE name_key = ?1",
    // Create: the next id above the highest handed out (one lobby hands out ids, so no two
    // race); a local game's accounts below the first id keep theirs. No row when a name of the
    // same skeleton exists
    "INSERT INTO accounts (user_id, name, name_key, password_hash, skeleton)"
    " SELECT COALESCE(MAX(user_id) + 1, ?1), ?2, ?3, ?4, ?5 FROM accounts WHERE user_id >= ?1"
    " HAVING NOT EXISTS (SELECT 1 FROM accounts WHERE skeleton = ?5)"
    " RETURNING user_id",
    // CreateWithId
    "INSERT INTO accounts (user_id, name, name_key, password_hash, skeleton)"
    " VALUES (?1, ?2, ?3, ?4, ?5)",
    // SetPasswordHash
    "UPDATE accounts SET password_hash = ?2 WHERE user_id = ?1",
    // FindById
    "SELECT user_id, name, password_hash FROM accounts WHERE user_id = ?1",
    // FindToken
    "SELECT user_id FROM account_tokens WHERE token_hash = ?1 AND kind = ?2 AND created >= ?3",
    // AddToken
    "INSERT INTO account_tokens (token_hash, user_id, kind, created) VALUES (?1, ?2, ?3, ?4)",
    // TrimTokens: the newest of the user's tokens of a kind stay
    "DELETE FROM account_tokens WHERE user_id = ?1 AND kind = ?2 AND token_hash NOT IN"
    " (SELECT token_hash FROM account_tokens WHERE user_id = ?1 AND kind = ?2"
    " ORDER BY created DESC LIMIT ?3)",
    // DropToken
    "DELETE FROM account_tokens WHERE token_hash = ?1",
    // Unskeletoned: accounts made before names had skeletons
    "SELECT user_id, name FROM accounts WHERE skeleton IS NULL",
    // SetSkeleton
    "UPDATE accounts SET skeleton = ?2 WHERE user_id = ?1",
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

// The SHA-256 (hex) of the tokens the lobby handed out, never the tokens.
constexpr const char* kSqliteTokens =
    "CREATE TABLE account_tokens ("
    " token_hash TEXT PRIMARY KEY,"
    " user_id INTEGER NOT NULL,"
    " kind INTEGER NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE INDEX account_tokens_user ON account_tokens(user_id, kind);";
constexpr const char* kPgTokens =
    "CREATE TABLE account_tokens ("
    " token_hash TEXT PRIMARY KEY,"
    " user_id INTEGER NOT NULL,"
    " kind INTEGER NOT NULL,"
    " created BIGINT NOT NULL);"
    "CREATE INDEX account_tokens_user ON account_tokens(user_id, kind);";

// The confusable skeleton of each name (account_names.h); filled in by the lobby for the
// accounts that had none.
constexpr const char* kAddSkeleton =
    "ALTER TABLE accounts ADD COLUMN skeleton TEXT;"
    "CREATE INDEX accounts_skeleton ON accounts(skeleton);";

constexpr sqlstore::Migration kSqliteMigrations[] = {
    {1, kSqliteAccounts}, {2, kAddNameKey}, {3, kSqliteTokens}, {4, kAddSkeleton}};
constexpr sqlstore::Migration kPgMigrations[] = {
    {1, kPgAccounts}, {2, kAddNameKey}, {3, kPgTokens}, {4, kAddSkeleton}};

constexpr sqlstore::Schema kAccountSchema{
    .statements = kAccountSqlTexts,
    .versionTable = "account_schema_version",
    .sqliteMigrations = kSqliteMigrations,
    .postgresMigrations = kPgMigrations,
};

std::string TokenHash(const std::string& token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

std::string CAccountStore::NameKey(const std::string& name) {
    std::string key = NormalizedName(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

CAccountStore::CAccountStore() = default;
CAccountStore::~CAccountStore() = default;

platform::Status CAccountStore::Open(const std::string& target) {
    auto opened = sqlstore::OpenStore(target, kAccountSchema);
    if (!opened) {
        backend_.reset();
        return opened.GetStatus().Within("accounts database " + sqlstore::DescribeTarget(target));
    }
    backend_ = std::move(opened).Value();
    FillSkeletons();
    return {};
}

void CAccountStore::FillSkeletons() {
    std::vector<std::pair<int64_t, std::string>> missing;
    {
        CStatementHandle s(backend_->Statement(static_cast<size_t>(AccountSql::Unskeletoned)));
        while (s.Step() == sqlstore::StepResult::Row) {
            missing.emplace_back(s.Int64(0), s.Text(1));
        }
    }
    for (const auto& [userId, name] : missing) {
        CStatementHandle s(backend_->Statement(static_cast<size_t>(AccountSql::SetSkeleton)));
        s.Bind(1, userId).Bind(2, NameSkeleton(name)).Run();
    }
}

void CAccountStore::Close() {
    backend_.reset();
}

bool CAccountStore::Ready() {
    return backend_ && (backend_->Connected() || backend_->Reconnect(kReconnectWithin));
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
    return backend.LastFault() == Fault::ConnectionLost && backend.Reconnect(kReconnectWithin) &&
           attempt();
}

}  // namespace

namespace {

// One row read into an account: kNone when the statement found none, kUnavailable when it
// failed (also after one retry on a new connection).
template <typename Bind>
Outcome ReadAccount(sqlstore::IBackend& backend, AccountSql which, Bind bind, Account* out) {
    Outcome outcome = Outcome::kUnavailable;
    OnceMore(backend, [&] {
        CStatementHandle s = Use(backend, which);
        bind(s);
        switch (s.Step()) {
            case sqlstore::StepResult::Row:
                out->userId = s.Int(0);
                out->name = s.Text(1);
                out->passwordHash = s.Text(2);
                outcome = Outcome::kDone;
                return true;
            case sqlstore::StepResult::Done:
                outcome = Outcome::kNone;
                return true;
            case sqlstore::StepResult::Error:
                break;
        }
        outcome = Outcome::kUnavailable;
        return false;
    });
    return outcome;
}

}  // namespace

Outcome CAccountStore::Find(const std::string& name, Account* out) {
    if (!Ready()) {
        return Outcome::kUnavailable;
    }
    const std::string key = NameKey(name);
    return ReadAccount(
        *backend_, AccountSql::Find, [&](CStatementHandle& s) { s.Bind(1, key); }, out);
}

Outcome CAccountStore::FindById(int32_t userId, Account* out) {
    if (!Ready()) {
        return Outcome::kUnavailable;
    }
    return ReadAccount(
        *backend_, AccountSql::FindById, [&](CStatementHandle& s) { s.Bind(1, int64_t{userId}); },
        out);
}

Outcome CAccountStore::Create(const std::string& name, const std::string& passwordHash,
                              Account* out) {
    if (!Ready()) {
        return Outcome::kUnavailable;
    }
    const std::string skeleton = NameSkeleton(name);
    bool confusable = false;
    const bool created = OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::Create);
        s.Bind(1, int64_t{kFirstUserId})
            .Bind(2, name)
            .Bind(3, NameKey(name))
            .Bind(4, passwordHash)
            .Bind(5, skeleton);
        const auto step = s.Step();
        confusable = step == sqlstore::StepResult::Done;
        if (step != sqlstore::StepResult::Row) {
            return false;
        }
        out->userId = s.Int(0);
        return true;
    });
    if (confusable) {
        return Outcome::kNone;  // a name that looks the same is taken
    }
    if (created) {
        out->name = name;
        out->passwordHash = passwordHash;
        return Outcome::kDone;
    }
    if (backend_->LastFault() != Fault::Duplicate) {
        return Outcome::kUnavailable;
    }
    // Sent again after a lost answer, the account may be there already: the hash, salted for
    // this call, tells it apart from an account someone else made under the name.
    Account found;
    const Outcome there = Find(name, &found);
    if (there == Outcome::kDone && found.passwordHash == passwordHash) {
        *out = found;
        return Outcome::kDone;
    }
    return there == Outcome::kUnavailable ? Outcome::kUnavailable : Outcome::kNone;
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
            .Bind(5, NameSkeleton(name))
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

Outcome CAccountStore::FindToken(TokenKind kind, const std::string& token, int64_t maxAgeSeconds,
                                 int32_t* userId) {
    if (!Ready()) {
        return Outcome::kUnavailable;
    }
    const std::string hash = TokenHash(token);
    Outcome outcome = Outcome::kUnavailable;
    OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::FindToken);
        s.Bind(1, hash).Bind(2, int64_t{static_cast<int>(kind)}).Bind(3, Now() - maxAgeSeconds);
        const auto step = s.Step();
        if (step == sqlstore::StepResult::Row) {
            *userId = s.Int(0);
        }
        outcome = step == sqlstore::StepResult::Row    ? Outcome::kDone
                  : step == sqlstore::StepResult::Done ? Outcome::kNone
                                                       : Outcome::kUnavailable;
        return outcome != Outcome::kUnavailable;
    });
    return outcome;
}

bool CAccountStore::AddToken(TokenKind kind, const std::string& token, int32_t userId) {
    if (!Ready()) {
        return false;
    }
    const std::string hash = TokenHash(token);
    const int64_t k = static_cast<int>(kind);
    return OnceMore(
               *backend_,
               [&] {
                   CStatementHandle s = Use(*backend_, AccountSql::AddToken);
                   return s.Bind(1, hash).Bind(2, int64_t{userId}).Bind(3, k).Bind(4, Now()).Run();
               }) &&
           OnceMore(*backend_, [&] {
               CStatementHandle s = Use(*backend_, AccountSql::TrimTokens);
               return s.Bind(1, int64_t{userId}).Bind(2, k).Bind(3, int64_t{kKeptTokens}).Run();
           });
}

bool CAccountStore::DropToken(const std::string& token) {
    if (!Ready()) {
        return false;
    }
    const std::string hash = TokenHash(token);
    return OnceMore(*backend_, [&] {
        CStatementHandle s = Use(*backend_, AccountSql::DropToken);
        return s.Bind(1, hash).Run();
    });
}

}  // namespace kelt::lobby
