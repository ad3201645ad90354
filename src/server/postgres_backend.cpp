// The store on a PostgreSQL server, shared by the game servers and halls of several machines.
// Every statement is prepared once per connection and run with its parameters bound, never
// written into the SQL text.

#include <libpq-fe.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/store_backend.h"

namespace kelt::server {
namespace {

// The store's texts with PostgreSQL's placeholders: ?N becomes $N (no text of the store has a
// question mark anywhere else).
std::string PgText(StoreSql which) {
    // Begin is the one statement whose shared text is not used here.
    if (which == StoreSql::Begin) {
        return "BEGIN";
    }
    std::string text = StoreSqlText(which);
    for (char& c : text) {
        if (c == '?') {
            c = '$';
        }
    }
    return text;
}

// Serialises every migrating transaction of every server on the same database.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7305521)";

class PostgresBackend;

// Collects bound values locally and sends nothing until the first Step, which fetches the whole
// result through PostgresBackend::Run. Later Steps only move row_ through that result. Values
// bound after a run have no effect on it, so Reset comes first, then the binds, then Step.
class PgStatement final : public IStoreStatement {
public:
    PgStatement(PostgresBackend& owner, StoreSql which) : owner_(owner), which_(which) {}
    ~PgStatement() override { Reset(); }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    void Bind(int index, int64_t value) override { Set(index, std::to_string(value), 0); }
    void Bind(int index, const std::string& text) override { Set(index, text, 0); }
    // Format 1 marks the parameter as binary, so the bytes go out unescaped and may contain zeros.
    void BindBytes(int index, std::span<const uint8_t> bytes) override {
        Set(index, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 1);
    }
    StoreStep Step() override;
    // Results are requested as text, hence the parsing. The column accessors count from 0 and need
    // a Step that returned Row. A NULL reads as an empty string and so gives 0.
    int64_t Int64(int column) const override {
        return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
    }
    std::string Text(int column) const override {
        return std::string(PQgetvalue(result_, row_, column),
                           static_cast<size_t>(PQgetlength(result_, row_, column)));
    }
    std::string Bytes(int column) const override {
        if (PQgetisnull(result_, row_, column)) {
            return {};
        }
        size_t size = 0;
        // The value arrives as escaped text. libpq allocates the decoded copy, which has to be
        // released with PQfreemem after it is copied into the string.
        unsigned char* raw = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, column)), &size);
        std::string bytes = raw ? std::string(reinterpret_cast<const char*>(raw), size) : "";
        PQfreemem(raw);
        return bytes;
    }
    int64_t Changes() const override {
        // For commands that report no row count PQcmdTuples gives an empty string, which parses to
        // 0.
        return result_ ? std::strtoll(PQcmdTuples(result_), nullptr, 10) : 0;
    }
    // Drops the bindings as well as the result, so every parameter must be bound again. With row_
    // at -1 the next Step lands on row 0.
    void Reset() override {
        if (result_) {
            PQclear(result_);
            result_ = nullptr;
        }
        ran_ = false;
        row_ = -1;
        rows_ = 0;
        values_.clear();
        formats_.clear();
        bound_.clear();
    }

private:
    void Set(int index, std::string value, int format) {
        // Parameters count from 1, slots from 0. Binding only index 3 makes three slots; the first
        // two stay unbound and are sent as NULL.
        const auto k = static_cast<size_t>(index - 1);
        if (values_.size() <= k) {
            values_.resize(k + 1);
            formats_.resize(k + 1, 0);
            bound_.resize(k + 1, false);
        }
        values_[k] = std::move(value);
        formats_[k] = format;
        bound_[k] = true;
    }

    PostgresBackend& owner_;
    StoreSql which_;
    std::vector<std::string> values_;
    std::vector<int> formats_;
    std::vector<bool> bound_;
    PGresult* result_ = nullptr;
    bool ran_ = false;
    int row_ = -1;
    int rows_ = 0;
};

class PostgresBackend final : public IStoreBackend {
public:
    explicit PostgresBackend(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~PostgresBackend() override { Disconnect(); }

    bool Connect(std::string* error) override {
        Disconnect();
        // Defaults first: the target's own settings override them.
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"5", "kelt", conninfo_.c_str(), nullptr};
        // The final 1 lets "dbname" hold a whole connection string or URI instead of a plain
        // database name.
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
            // Without this, libpq prints the server's notices to stderr.
            PQsetNoticeProcessor(
                conn_, [](void*, const char*) {}, nullptr);
            return true;
        }
        // The message belongs to the connection, so it is copied before Disconnect frees it.
        if (error) {
            *error = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
        }
        Disconnect();
        return false;
    }
    // Destroys the statement objects too, so pointers handed out by Statement are invalid
    // afterwards.
    void Disconnect() override {
        for (auto& kept : statements_) {
            kept.reset();
        }
        prepared_.fill(false);
        if (conn_) {
            PQfinish(conn_);
            conn_ = nullptr;
        }
    }
    bool Connected() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
    bool Reconnect() override {
        if (!conn_) {
            return false;
        }
        // Prepared statements live in the server session, and PQreset opens a new one with the
        // same parameters. Clearing the flags makes Run prepare each again on its next use. The
        // statement objects stay, so pointers to them remain valid.
        prepared_.fill(false);
        PQreset(conn_);
        return PQstatus(conn_) == CONNECTION_OK;
    }

    // The backend owns one object per StoreSql value, created on first use. Two users of the same
    // statement would therefore share its bindings and its result. Null when there is no
    // connection object.
    IStoreStatement* Statement(StoreSql which) override {
        auto& kept = statements_[static_cast<size_t>(which)];
        if (!kept && conn_) {
            kept = std::make_unique<PgStatement>(*this, which);
        }
        return kept.get();
    }
    bool Exec(const char* sql) override {
        if (!conn_) {
            return false;
        }
        PGresult* r = PQexec(conn_, sql);
        const bool ok = Judge(r);
        PQclear(r);
        return ok;
    }
    StoreFault LastFault() const override { return fault_; }
    std::string LastError() const override {
        return conn_ ? Trimmed(PQerrorMessage(conn_)) : "not connected";
    }
    std::span<const StoreMigration> Migrations() const override { return kPgMigrations; }
    const char* MigrationLock() const override { return kMigrationLock; }

    // Host, port and database of the target, never its password.
    std::string Describe() const override {
        std::string host, port, db;
        if (Connected()) {
            host = PQhost(conn_);
            port = PQport(conn_);
            db = PQdb(conn_);
        } else if (PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), nullptr)) {
            // The option array ends with a null keyword. Settings absent from the string have a
            // null value and end up as "(default)", or without a port.
            for (PQconninfoOption* o = options; o->keyword; ++o) {
                const std::string value = o->val ? o->val : "";
                if (std::strcmp(o->keyword, "host") == 0) {
                    host = value;
                } else if (std::strcmp(o->keyword, "port") == 0) {
                    port = value;
                } else if (std::strcmp(o->keyword, "dbname") == 0) {
                    db = value;
                }
            }
            PQconninfoFree(options);
        }
        return "postgresql host " + (host.empty() ? "(default)" : host) +
               (port.empty() ? "" : " port " + port) + " database " +
               (db.empty() ? "(default)" : db);
    }

    // Runs a kept statement, preparing it first on this connection.
    PGresult* Run(StoreSql which, const std::vector<std::string>& values,
                  const std::vector<int>& formats, const std::vector<bool>& bound) {
        if (!conn_) {
            fault_ = StoreFault::ConnectionLost;
            return nullptr;
        }
        const size_t k = static_cast<size_t>(which);
        const std::string name = "kelt" + std::to_string(k);
        // The flag is set only after success, so a failed preparation is tried again on the next
        // run. Passing no parameter types leaves it to the server to infer them from the SQL.
        if (!prepared_[k]) {
            PGresult* p = PQprepare(conn_, name.c_str(), PgText(which).c_str(), 0, nullptr);
            const bool ok = Judge(p);
            PQclear(p);
            if (!ok) {
                return nullptr;
            }
            prepared_[k] = true;
        }
        std::vector<const char*> pointers(values.size());
        std::vector<int> lengths(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // A null pointer is sent as SQL NULL, which keeps an unbound parameter distinct from a
            // bound empty string. Lengths matter only for binary parameters; text is read up to
            // the terminating zero that data() provides.
            pointers[i] = bound[i] ? values[i].data() : nullptr;
            lengths[i] = static_cast<int>(values[i].size());
        }
        PGresult* r = PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                                     pointers.data(), lengths.data(), formats.data(), 0);
        if (!Judge(r)) {
            PQclear(r);
            return nullptr;
        }
        // The caller owns the result; PgStatement keeps it and clears it in Reset.
        return r;
    }

private:
    static std::string Trimmed(const char* message) {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    // True for a result that succeeded; otherwise notes why it failed.
    bool Judge(const PGresult* r) {
        // libpq returns a null result when it cannot even build one, for example when out of
        // memory; that counts as a failure.
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            fault_ = StoreFault::None;
            return true;
        }
        // Errors raised by libpq itself, such as a broken socket, carry no SQLSTATE; the
        // connection status then has to tell.
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        // The connection is tested first, so a dead one is reported as lost whatever the code
        // says. Class 08 covers connection errors, and the three 57P codes a server that is
        // shutting down, has crashed or is not accepting connections yet.
        if (PQstatus(conn_) != CONNECTION_OK || code.starts_with("08") || code == "57P01" ||
            code == "57P02" || code == "57P03") {
            fault_ = StoreFault::ConnectionLost;
        } else if (code == "23505") {
            // Unique constraint violated.
            fault_ = StoreFault::Duplicate;
        } else if (code == "40001" || code == "40P01") {
            // Serialization failure or deadlock: the server has given up the transaction, so it
            // can only be repeated from its start.
            fault_ = StoreFault::Conflict;
        } else {
            fault_ = StoreFault::Other;
        }
        return false;
    }

    std::string conninfo_;
    PGconn* conn_ = nullptr;
    std::array<std::unique_ptr<PgStatement>, kStoreSqlCount> statements_{};
    std::array<bool, kStoreSqlCount> prepared_{};
    StoreFault fault_ = StoreFault::None;
};

StoreStep PgStatement::Step() {
    if (!ran_) {
        // Set before the run, so a failed statement is not sent again: further Steps return Error
        // until Reset.
        ran_ = true;
        result_ = owner_.Run(which_, values_, formats_, bound_);
        if (!result_) {
            return StoreStep::Error;
        }
        rows_ = PQresultStatus(result_) == PGRES_TUPLES_OK ? PQntuples(result_) : 0;
    }
    if (!result_) {
        return StoreStep::Error;
    }
    // With two rows row_ goes 0, 1, 2, giving Row, Row, Done. A command without rows has rows_ 0
    // and is Done at once.
    ++row_;
    return row_ < rows_ ? StoreStep::Row : StoreStep::Done;
}

}  // namespace

std::unique_ptr<IStoreBackend> MakePostgresBackend(const std::string& conninfo) {
    return std::make_unique<PostgresBackend>(conninfo);
}

}  // namespace kelt::server
