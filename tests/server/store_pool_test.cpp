// The store's own threads on real SQLite connections: what the pool promises its callers about
// order.
#include "server/store_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/temp_folder.h"
#include "server/user_store_sql.h"
#include "sqlstore/backend.h"

namespace kelt::server {
namespace {

// The pool's retried items are not used here.
struct NoItem {
    std::chrono::steady_clock::time_point deadline, notBefore;
    int attempts = 0;
    bool uncertain = false;
    void GiveUp() {}
};

// A user's writes (a ticket removed, then put again) must reach the database in the order
// they were posted, whichever connection is free first, while other work goes on beside them.
TEST(StorePool, TasksOfOneKeyRunOneAfterTheOtherInTheOrderPosted) {
    kelt::test::TempFolder dir;
    std::vector<std::unique_ptr<sqlstore::IBackend>> connections;
    for (int i = 0; i < 4; ++i) {
        connections.push_back(sqlstore::MakeBackend(dir.File("pool.db"), kUserStoreSchema));
        const platform::Status connected = connections.back()->Connect();
        ASSERT_TRUE(connected.Ok()) << connected.Reason();
    }
    CStorePool<NoItem> pool;
    pool.Start(
        std::move(connections),
        [](sqlstore::IBackend&, std::vector<NoItem*>& items) {
            return std::vector<StoreAttempt>(items.size(), StoreAttempt::Done);
        },
        1);
    constexpr int kTasks = 60;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0}, overlaps{0}, others{0};
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(pool.Post(
            [&, i](sqlstore::IBackend*) {
                if (running.fetch_add(1) != 0) {
                    overlaps++;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200 + (i % 3) * 300));
                {
                    std::lock_guard<std::mutex> hold(lock);
                    order.push_back(i);
                }
                running--;
            },
            7));
        ASSERT_TRUE(pool.Post([&](sqlstore::IBackend*) { others++; }));
    }
    pool.Stop();  // runs what is queued
    EXPECT_EQ(overlaps.load(), 0) << "two of the key's tasks ran side by side";
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(others.load(), kTasks);
}

}  // namespace
}  // namespace kelt::server
