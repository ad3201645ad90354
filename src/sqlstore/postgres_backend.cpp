// A store on a PostgreSQL server, shared by the processes of several machines.
// Every statement is prepared once per connection and run with its parameters bound, never
// written into the SQL text.

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sqlstore/backend.h"
#include "sqlstore/backends.h"

namespace kelt::sqlstore {
namespace {

// A schema's text with PostgreSQL's placeholders: ?N becomes $N (no text of a schema has a
// question mark anywhere else).
std::string PgText(const char* sql) {
    // The digits stay as they are, so "a = ?1 AND b = ?12" becomes "a = $1 AND b = $12".
    std::string text = sql;
    for (char& c : text) {
        if (c == '?') {
            c = '$';
        }
    }
    return text;
}

// How long opening a store waits for its database (libpq does not time a connection dialled
// without blocking; the machines of a target are dialled together).
constexpr std::chrono::milliseconds kConnectWithin{10000};

// The transaction statements, kept after the schema's own.
constexpr const char* kTransactionTexts[] = {"BEGIN", "COMMIT", "ROLLBACK"};

// The target's settings for each machine it names, one by one: libpq's host, hostaddr and port
// lists ("a,b,c", in a keyword string or a URL) taken apart, every other setting kept, and
// the store's defaults where the target sets none.
std::vector<std::vector<std::pair<std::string, std::string>>> PerMachine(
    const std::string& conninfo) {
    std::vector<std::pair<std::string, std::string>> common;
    std::vector<std::string> hosts, hostaddrs, ports;
    const auto Split = [](const std::string& list) {
        std::vector<std::string> items;
        size_t from = 0;
        for (size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
            items.push_back(list.substr(from, comma - from));
        }
        items.push_back(list.substr(from));
        return items;
    };
    bool timeout = false, name = false;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (!options) {
        return {};
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) {
            continue;
        }
        const std::string key = o->keyword;
        if (key == "host") {
            hosts = Split(o->val);
        } else if (key == "hostaddr") {
            hostaddrs = Split(o->val);
        } else if (key == "port") {
            ports = Split(o->val);
        } else {
            timeout = timeout || key == "connect_timeout";
            name = name || key == "application_name";
            common.emplace_back(key, o->val);
        }
    }
    PQconninfoFree(options);
    if (!timeout) {
        common.emplace_back("connect_timeout", "5");
    }
    if (!name) {
        common.emplace_back("application_name", "kelt");
    }
    const size_t machines = std::max({hosts.size(), hostaddrs.size(), size_t{1}});
    std::vector<std::vector<std::pair<std::string, std::string>>> all;
    for (size_t i = 0; i < machines; ++i) {
        auto settings = common;
        const auto Pick = [i](const std::vector<std::string>& list) {
            return list.size() == 1 ? list[0] : i < list.size() ? list[i] : std::string();
        };
        for (const auto& [key, list] :
             {std::pair{"host", &hosts}, {"hostaddr", &hostaddrs}, {"port", &ports}}) {
            if (!list->empty() && !Pick(*list).empty()) {
                settings.emplace_back(key, Pick(*list));
            }
        }
        all.push_back(std::move(settings));
    }
    return all;
}

// A new connection to the first machine of the target that answers as asked within the time
// given, every machine dialled at once without blocking (libpq's PQconnectPoll); null when
// none did in time, with the reason in *error (when given) as libpq said it.
PGconn* DialWithin(const std::string& conninfo, std::chrono::milliseconds within,
                   std::string* error = nullptr) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + within;
    struct Dial {
        PGconn* conn = nullptr;
        PostgresPollingStatusType last = PGRES_POLLING_WRITING;  // as libpq asks at first
    };
    std::vector<Dial> dials;
    std::string why = "the target is not a PostgreSQL connection string";
    const auto Failed = [&why](PGconn* conn) {
        why = conn ? PQerrorMessage(conn) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        PQfinish(conn);
    };
    for (const auto& settings : PerMachine(conninfo)) {
        std::vector<const char*> keys, values;
        for (const auto& [key, value] : settings) {
            keys.push_back(key.c_str());
            values.push_back(value.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
        if (conn && PQstatus(conn) != CONNECTION_BAD) {
            dials.push_back({conn, PGRES_POLLING_WRITING});
        } else {
            Failed(conn);
        }
    }
    if (!dials.empty()) {
        why = "no machine of the target answered within " + std::to_string(within.count()) + " ms";
    }
    PGconn* answered = nullptr;
    while (!answered && !dials.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        std::vector<pollfd> waits;
        for (const Dial& d : dials) {
            waits.push_back({PQsocket(d.conn),
                             static_cast<short>(d.last == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                             0});
        }
        if (::poll(waits.data(), waits.size(), static_cast<int>(left.count()) + 1) < 0) {
            break;
        }
        for (size_t i = dials.size(); i-- > 0;) {
            if (waits[i].revents == 0 && waits[i].fd >= 0) {
                continue;
            }
            Dial& d = dials[i];
            d.last = waits[i].fd < 0 ? PGRES_POLLING_FAILED : PQconnectPoll(d.conn);
            if (d.last == PGRES_POLLING_OK && !answered) {
                answered = d.conn;
                dials.erase(dials.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (d.last == PGRES_POLLING_FAILED) {
                Failed(d.conn);
                dials.erase(dials.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Dial& d : dials) {
        PQfinish(d.conn);
    }
    if (!answered && error) {
        *error = why;
    }
    return answered;
}

// Declared ahead because a statement refers to its back-end; Step calls into it and is therefore
// defined after both classes.
class PostgresBackend;

// Collects bound values, sends them on the first Step and then walks the stored result. Reset must
// come between two uses: without it, Step goes on with the old result instead of running the
// statement again. The column getters need a current row, that is, a Step that has just returned
// Row.
class PgStatement final : public IStatement {
public:
    PgStatement(PostgresBackend& owner, size_t index) : owner_(owner), index_(index) {}
    ~PgStatement() override { Reset(); }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    // Numbers travel as decimal text (format 0); the server works out the parameter's type from
    // the SQL.
    void Bind(int index, int64_t value) override { Set(index, std::to_string(value), 0); }
    void Bind(int index, const std::string& text) override { Set(index, text, 0); }
    void BindBytes(int index, std::span<const uint8_t> bytes) override {
        // Format 1 sends the bytes raw with their length, so zero bytes and backslashes need no
        // escaping.
        Set(index, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 1);
    }
    StepResult Step() override;
    int64_t Int64(int column) const override {
        // A NULL column reads as an empty string and therefore gives 0.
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
        // Results are requested in text form, so a bytea column arrives escaped. The decoded copy
        // belongs to libpq's allocator and has to go back through PQfreemem.
        unsigned char* raw = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, column)), &size);
        std::string bytes = raw ? std::string(reinterpret_cast<const char*>(raw), size) : "";
        PQfreemem(raw);
        return bytes;
    }
    int64_t Changes() const override {
        // Commands that report no row count give an empty string, hence 0; so does a statement
        // that failed or has not run.
        return result_ ? std::strtoll(PQcmdTuples(result_), nullptr, 10) : 0;
    }
    void Reset() override {
        if (result_) {
            PQclear(result_);
            result_ = nullptr;
        }
        ran_ = false;
        row_ = -1;
        rows_ = 0;
        // The bound values go too, so each use has to bind all its parameters again.
        values_.clear();
        formats_.clear();
        bound_.clear();
    }

private:
    void Set(int index, std::string value, int format) {
        // Binds may come in any order. Binding 3 first makes three slots, and 1 and 2 count as
        // unbound, sent as NULL, until they are set. An index below 1 is not caught.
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
    size_t index_;
    std::vector<std::string> values_;
    std::vector<int> formats_;
    std::vector<bool> bound_;
    // Owned by the statement and freed in Reset, which the destructor also calls.
    PGresult* result_ = nullptr;
    bool ran_ = false;
    int row_ = -1;
    int rows_ = 0;
};

class PostgresBackend final : public IBackend {
public:
    // The three extra slots are for the transaction texts: with 10 schema statements, BEGIN,
    // COMMIT and ROLLBACK sit at 10, 11 and 12.
    PostgresBackend(std::string conninfo, const Schema& schema)
        : conninfo_(std::move(conninfo)),
          schema_(schema),
          statements_(schema.statements.size() + 3),
          prepared_(statements_.size(), false) {}
    ~PostgresBackend() override { Disconnect(); }

    platform::Status Connect() override {
        Disconnect();
        std::string why;
        conn_ = DialWithin(conninfo_, kConnectWithin, &why);
        if (!conn_) {
            return platform::Status::Fail(why);
        }
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return {};
    }
    void Disconnect() override {
        for (auto& kept : statements_) {
            kept.reset();
        }
        std::fill(prepared_.begin(), prepared_.end(), false);
        if (conn_) {
            PQfinish(conn_);
            conn_ = nullptr;
        }
    }
    // What came in while the connection sat idle is read first: the goodbye of a server that
    // restarted meanwhile, then the closed socket, show the connection lost before a statement
    // is spent on it. libpq reads without blocking; the bound keeps a chatty server from
    // holding the caller.
    bool Connected() const override {
        for (int reads = 0; conn_ && PQstatus(conn_) == CONNECTION_OK; ++reads) {
            pollfd waiting{PQsocket(conn_), POLLIN, 0};
            if (reads == 8 || ::poll(&waiting, 1, 0) != 1) {
                return true;
            }
            PQconsumeInput(conn_);
        }
        return false;
    }
    // Not libpq's PQreset: that waits connect_timeout on each machine of the target that does
    // not answer, one after the other, while the store's deals wait. Here every machine is
    // dialled at once without blocking and the first that answers as the target asks
    // (target_session_attrs) is kept, all within the time given.
    bool Reconnect(std::chrono::milliseconds within) override {
        if (!conn_) {
            return false;
        }
        PGconn* fresh = DialWithin(conninfo_, within);
        if (!fresh) {
            return false;
        }
        PQfinish(conn_);
        conn_ = fresh;
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        std::fill(prepared_.begin(), prepared_.end(), false);
        return true;
    }

    IStatement* Statement(size_t index) override {
        if (index >= statements_.size()) {
            return nullptr;
        }
        auto& kept = statements_[index];
        if (!kept && conn_) {
            kept = std::make_unique<PgStatement>(*this, index);
        }
        return kept.get();
    }
    bool Begin() override { return RunKept(0); }
    bool Commit() override { return RunKept(1); }
    bool Rollback() override { return RunKept(2); }
    bool Exec(const char* sql) override {
        if (!conn_) {
            return false;
        }
        PGresult* r = PQexec(conn_, sql);
        const bool ok = Judge(r);
        PQclear(r);
        return ok;
    }
    StepResult QueryInt(const char* sql, int64_t* value) override {
        if (!conn_) {
            fault_ = Fault::ConnectionLost;
            return StepResult::Error;
        }
        PGresult* r = PQexec(conn_, sql);
        StepResult step = StepResult::Error;
        if (Judge(r)) {
            step = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? StepResult::Row
                                                                            : StepResult::Done;
            if (step == StepResult::Row) {
                *value = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
            }
        }
        PQclear(r);
        return step;
    }
    bool IsPostgres() const override { return true; }
    Fault LastFault() const override { return fault_; }
    bool AnswerLost() const override { return answerLost_; }
    std::string LastError() const override {
        return conn_ ? Trimmed(PQerrorMessage(conn_)) : "not connected";
    }

    // Host, port and database of the target, never its password.
    std::string Describe() const override {
        std::string host, port, db;
        // A live connection reports what it really uses; otherwise the target text is parsed. An
        // unparsable target falls through to the "(default)" wording.
        if (Connected()) {
            host = PQhost(conn_);
            port = PQport(conn_);
            db = PQdb(conn_);
        } else if (PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), nullptr)) {
            // The array ends with a null keyword, and settings absent from the target have a null
            // value. Copying just these three keeps the password out.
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
    PGresult* Run(size_t k, const std::vector<std::string>& values, const std::vector<int>& formats,
                  const std::vector<bool>& bound) {
        if (!conn_) {
            fault_ = Fault::ConnectionLost;
            return nullptr;
        }
        const std::string name = "kelt" + std::to_string(k);
        if (!prepared_[k]) {
            const size_t own = schema_.statements.size();
            // With 10 schema statements, k = 3 takes the schema's fourth text and k = 11 takes
            // kTransactionTexts[1], COMMIT.
            const std::string text =
                PgText(k < own ? schema_.statements[k] : kTransactionTexts[k - own]);
            PGresult* p = PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr);
            const bool ok = Judge(p);
            PQclear(p);
            // The flag stays false after a failure, so the next run tries to prepare again.
            if (!ok) {
                return nullptr;
            }
            prepared_[k] = true;
        }
        std::vector<const char*> pointers(values.size());
        std::vector<int> lengths(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // A null pointer is sent as SQL NULL, while a bound empty string stays an empty value.
            // The pointers reach into the caller's strings, which must stay unchanged until the
            // call below returns.
            pointers[i] = bound[i] ? values[i].data() : nullptr;
            lengths[i] = static_cast<int>(values[i].size());
        }
        // The final 0 asks for results as text, which the number parsing and bytea decoding in
        // PgStatement depend on.
        PGresult* r = PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                                     pointers.data(), lengths.data(), formats.data(), 0);
        if (!Judge(r)) {
            PQclear(r);
            return nullptr;
        }
        // The caller now owns the result and has to clear it.
        return r;
    }

private:
    bool RunKept(size_t transactionStatement) {
        IStatement* s = Statement(schema_.statements.size() + transactionStatement);
        // The index is in range by construction, so null can only mean that there is no
        // connection.
        if (!s) {
            fault_ = Fault::ConnectionLost;
            return false;
        }
        const bool ok = s->Step() == StepResult::Done;
        // Without this, the next Begin would find the statement already run and return Done
        // without sending anything.
        s->Reset();
        return ok;
    }

    static std::string Trimmed(const char* message) {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    // True for a result that succeeded; otherwise notes why it failed.
    bool Judge(const PGresult* r) {
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        answerLost_ = false;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            fault_ = Fault::None;
            return true;
        }
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        // libpq's own errors carry no SQLSTATE: the server never answered.
        answerLost_ = code.empty() && PQstatus(conn_) != CONNECTION_OK;
        // 25006: a primary demoted under the connection takes no writes; a new connection
        // finds the machine that does (target_session_attrs=read-write).
        if (PQstatus(conn_) != CONNECTION_OK || code.starts_with("08") || code == "57P01" ||
            code == "57P02" || code == "57P03" || code == "25006") {
            fault_ = Fault::ConnectionLost;
        } else if (code == "23505") {
            fault_ = Fault::Duplicate;
        } else if (code == "40001" || code == "40P01") {
            fault_ = Fault::Conflict;
        } else {
            fault_ = Fault::Other;
        }
        return false;
    }

    std::string conninfo_;
    const Schema& schema_;
    PGconn* conn_ = nullptr;
    std::vector<std::unique_ptr<PgStatement>> statements_;
    std::vector<bool> prepared_;
    Fault fault_ = Fault::None;
    bool answerLost_ = false;
};

// For two rows, row_ goes from -1 to 0 and 1, giving Row twice, and then to 2, giving Done. A
// command without rows gives Done at once. After a failed run, further calls return Error without
// trying again until Reset.
StepResult PgStatement::Step() {
    if (!ran_) {
        ran_ = true;
        result_ = owner_.Run(index_, values_, formats_, bound_);
        if (!result_) {
            return StepResult::Error;
        }
        rows_ = PQresultStatus(result_) == PGRES_TUPLES_OK ? PQntuples(result_) : 0;
    }
    if (!result_) {
        return StepResult::Error;
    }
    ++row_;
    return row_ < rows_ ? StepResult::Row : StepResult::Done;
}

}  // namespace

// Opens no connection yet; the caller does that with Connect.
std::unique_ptr<IBackend> MakePostgresBackend(const std::string& conninfo, const Schema& schema) {
    return std::make_unique<PostgresBackend>(conninfo, schema);
}

}  // namespace kelt::sqlstore
