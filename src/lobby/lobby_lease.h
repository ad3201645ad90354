#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelt::sqlstore {
class IBackend;
}

namespace kelt::lobby {

// Which of several lobbies on one accounts database serves: the one holding the lease, a row
// of table lobby_lease with its holder and a deadline in the database's clock. The holder
// renews it every fifth of the lease (every second while that fails); any other looks every
// second (or fifth of the lease, if shorter) and takes it once the deadline has passed, so a
// lobby that died is followed within the lease and a poll. The holder counts itself holding
// only until the lease (less a tenth, for clock drift) from the moment it sent its last renewal
// that went through, which is before the database's deadline: two lobbies never both hold it.
// A lease row, not an advisory lock, because it lives in the replicated tables: a database
// failover keeps it (an advisory lock would go with the old primary and make every database
// failover a lobby failover too), and its deadline bounds the takeover where a lock would wait
// for the database to notice a dead session. Runs on a thread of its own with a connection of
// its own, so that a database that hangs does not hold up the lobby's network thread.
class CLobbyLease {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::string target;  // the accounts database (PostgreSQL)
        std::string holder;  // this lobby, unique among them: written into the row
        std::chrono::milliseconds lease{15000};
    };

    explicit CLobbyLease(Options options);
    ~CLobbyLease();
    CLobbyLease(const CLobbyLease&) = delete;
    CLobbyLease& operator=(const CLobbyLease&) = delete;

    void Start();
    // Ends the thread; a lease held is given back, so that another lobby takes over at once.
    void Stop();
    // Whether this lobby holds the lease now.
    bool Held() const { return Clock::now().time_since_epoch().count() < validUntil_.load(); }
    // The database's last complaint (empty when the last round reached it).
    std::string LastError() const;

private:
    void Run();
    void Round();
    void Release();

    Options options_;
    std::unique_ptr<sqlstore::IBackend> backend_;
    std::atomic<Clock::rep> validUntil_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string lastError_;
    std::thread thread_;
};

}  // namespace kelt::lobby
