#include "lobby/lobby_lease.h"

#include <algorithm>
#include <array>

#include "sqlstore/backend.h"

namespace kelt::lobby {

namespace {

enum Statement : size_t { kRenew, kRelease };

constexpr std::array<const char*, 2> kStatements = {
    // Taken when free or lapsed, renewed when ours; a row comes back only then.
    "INSERT INTO lobby_lease (name, holder, deadline) VALUES ('lobby', ?1::text, "
    "clock_timestamp() + ?2::float8 * interval '1 millisecond') "
    "ON CONFLICT (name) DO UPDATE SET holder = excluded.holder, deadline = excluded.deadline "
    "WHERE lobby_lease.holder = excluded.holder OR lobby_lease.deadline < clock_timestamp() "
    "RETURNING holder",
    "DELETE FROM lobby_lease WHERE name = 'lobby' AND holder = ?1::text",
};

constexpr std::array<sqlstore::Migration, 1> kPostgres = {{
    {1,
     "CREATE TABLE IF NOT EXISTS lobby_lease (name TEXT PRIMARY KEY, holder TEXT NOT NULL, "
     "deadline TIMESTAMPTZ NOT NULL)"},
}};

const sqlstore::Schema kSchema = {
    .statements = kStatements,
    .versionTable = "lobby_lease_version",
    .sqliteMigrations = {},
    .postgresMigrations = kPostgres,
};

}  // namespace

CLobbyLease::CLobbyLease(Options options) : options_(std::move(options)) {}

CLobbyLease::~CLobbyLease() {
    Stop();
}

void CLobbyLease::Start() {
    thread_ = std::thread([this] { Run(); });
}

void CLobbyLease::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string CLobbyLease::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void CLobbyLease::Run() {
    const auto interval = options_.lease / 5;
    // A holder whose renewal failed (the database failing over, say) tries again soon, so that
    // it keeps the lease through an outage shorter than the lease; a lobby standing by looks as
    // often (one row), so that it takes a lapsed lease within a second.
    const auto soon = std::min<std::chrono::milliseconds>(interval, std::chrono::seconds(1));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        Round();
        lock.lock();
        const bool renewed = Held() && lastError_.empty();
        wake_.wait_for(lock, renewed ? interval : soon, [this] { return stopping_; });
    }
    lock.unlock();
    Release();
}

void CLobbyLease::Round() {
    std::string error;
    if (!backend_) {
        if (auto opened = sqlstore::OpenStore(options_.target, kSchema)) {
            backend_ = std::move(opened).Value();
        } else {
            error = opened.Reason();
        }
    } else if (!backend_->Connected() &&
               !backend_->Reconnect(std::chrono::seconds(1))) {  // a round's time at most
        error = backend_->LastError();
    }
    if (backend_ && backend_->Connected()) {
        const Clock::time_point sent = Clock::now();
        sqlstore::IStatement* renew = backend_->Statement(kRenew);
        if (renew == nullptr) {
            error = backend_->LastError();
        } else {
            renew->Bind(1, options_.holder);
            renew->Bind(2, static_cast<int64_t>(options_.lease.count()));
            const sqlstore::StepResult result = renew->Step();
            if (result == sqlstore::StepResult::Row && renew->Text(0) == options_.holder) {
                validUntil_ = (sent + options_.lease * 9 / 10).time_since_epoch().count();
            } else if (result == sqlstore::StepResult::Done) {
                validUntil_ = 0;  // another lobby holds it
            } else {
                error = backend_->LastError();  // ours until it lapses, if it was
            }
            renew->Reset();
        }
    }
    std::lock_guard lock(mutex_);
    lastError_ = error;
}

void CLobbyLease::Release() {
    if (!Held() || !backend_ || !backend_->Connected()) {
        return;
    }
    validUntil_ = 0;
    if (sqlstore::IStatement* release = backend_->Statement(kRelease)) {
        release->Bind(1, options_.holder);
        release->Step();
        release->Reset();
    }
}

}  // namespace kelt::lobby
