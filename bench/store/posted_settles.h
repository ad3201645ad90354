#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "server/user_store.h"
#include "store/bench_deals.h"

namespace kelt::server {

// Settles per second when `tables` tables each post their next deal as soon as the store
// answered their last, as a server's tables do, for `seconds` (each table its own five users
// from firstUser + 5 * table, added first). Zero when a deal was not stored.
inline double PostedSettlesPerS(CUserStore& store, int tables, int firstUser, double seconds) {
    for (int t = 0; t < tables; ++t) {
        if (!AddBenchUsers(store, firstUser + 5 * t)) {
            return 0;
        }
    }
    using Clock = std::chrono::steady_clock;
    const DealCourse course = Course();
    std::mutex lock;
    std::condition_variable done;
    int running = tables;
    std::atomic<long> settled{0};
    std::atomic<bool> failed{false};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    const auto start = Clock::now();
    // Each table's loop: post, and from the answer post the next until the time is up.
    std::function<void(int, int)> next = [&](int table, int deal) {
        if (Clock::now() >= until || failed) {
            std::lock_guard<std::mutex> hold(lock);
            if (--running == 0) {
                done.notify_all();
            }
            return;
        }
        DealSettlement d;
        d.table_no = table;
        d.game_no = deal;
        d.outcomes = Outcomes(deal, firstUser + 5 * table);
        d.course = course;
        store.PostSettle(std::move(d), [&, table, deal](SettleOutcome outcome) {
            if (outcome.stored) {
                ++settled;
            } else {
                failed = true;
            }
            next(table, deal + 1);
        });
    };
    for (int t = 0; t < tables; ++t) {
        next(t, 0);
    }
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return running == 0; });
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return failed ? 0 : static_cast<double>(settled) / elapsed;
}

}  // namespace kelt::server
