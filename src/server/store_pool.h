#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sqlstore/backend.h"

namespace kelt::server {

// How one try of retried work ended.
enum class StoreAttempt { Done, Retry };

// The store's own threads, each with a connection of its own, and the queue they work from.
// Callers post and go on; the queue's lock is held only to put work in or take it out, never
// while a statement runs, a connection is made or anyone sleeps. Two kinds of work:
// - tasks run once on the first free connection (a lost connection is taken up again once
//   first, else the task gets none);
// - retried items (settlements) are tried, and while they answer Retry tried again every
//   kRetryPause until their deadline, when they are given up. A watch thread gives them up on
//   time even while every connection waits on the network. An item whose try may have gone
//   through without its answer (`uncertain`) is never given up at its deadline: it is tried
//   on until the database says what became of it. Ready items are taken in batches of up to
//   maxBatch, so that a back-end may write several in one transaction.
// A lost connection is dialled again within the earliest deadline of the work waiting for it
// (tasks: kTaskReconnect), never longer.
// Item: a movable type with `deadline`, `notBefore` (Clock::time_point), `attempts` (int),
// `uncertain` (bool) and `void GiveUp()`.
template <typename Item>
class CStorePool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRetryPause{100};
    // The longest a task waits for a lost connection to come back: then it gets none.
    static constexpr std::chrono::milliseconds kTaskReconnect{500};
    // The most a retried item's try gives a lost connection (less when its deadline is near).
    static constexpr std::chrono::milliseconds kItemReconnect{2000};
    // Runs a batch of ready items on one connection; gives back each item's attempt in order.
    using BatchRunner =
        std::function<std::vector<StoreAttempt>(sqlstore::IBackend&, std::vector<Item*>&)>;
    using Task = std::function<void(sqlstore::IBackend*)>;

    CStorePool() = default;
    ~CStorePool() { Stop(); }
    CStorePool(const CStorePool&) = delete;
    CStorePool& operator=(const CStorePool&) = delete;

    // Takes the connections (at least one, each open) and starts a thread for each.
    void Start(std::vector<std::unique_ptr<sqlstore::IBackend>> connections, BatchRunner runner,
               size_t maxBatch) {
        Stop();
        std::lock_guard<std::mutex> hold(lock_);
        connections_ = std::move(connections);
        runner_ = std::move(runner);
        maxBatch_ = std::max<size_t>(maxBatch, 1);
        stopping_ = false;
        for (size_t i = 0; i < connections_.size(); ++i) {
            threads_.emplace_back([this, i] { Work(*connections_[i]); });
        }
        watch_ = std::thread([this] { Watch(); });
    }

    // Runs the tasks queued, gives up the items still waiting, joins the threads.
    void Stop() {
        std::vector<Item> waiting;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (threads_.empty()) {
                return;
            }
            stopping_ = true;
            waiting = std::move(items_);
            items_.clear();
        }
        wake_.notify_all();
        for (Item& item : waiting) {
            item.GiveUp();
        }
        for (std::thread& t : threads_) {
            t.join();
        }
        watch_.join();
        threads_.clear();
        connections_.clear();
    }

    bool Running() const {
        std::lock_guard<std::mutex> hold(lock_);
        return !threads_.empty() && !stopping_;
    }

    // Whether the last connection tried reached its database.
    bool Reachable() const { return reachable_.load(std::memory_order_relaxed); }

    // False when the pool is not running (the task is not run). Tasks of the same non-zero
    // key (a user's, say) run one after the other in the order posted, never side by side on
    // two connections: a later write of his cannot overtake an earlier one.
    bool Post(Task task, int64_t key = 0) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (threads_.empty() || stopping_) {
                return false;
            }
            tasks_.push_back({key, std::move(task)});
        }
        wake_.notify_all();
        return true;
    }

    // Runs the task on a store thread and waits for it: for callers that need the answer.
    // False when the pool is not running.
    bool Call(const Task& task, int64_t key = 0) {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        if (!Post(
                [&](sqlstore::IBackend* db) {
                    task(db);
                    done.set_value();
                },
                key)) {
            return false;
        }
        finished.wait();
        return true;
    }

    // Given up at once when the pool is not running.
    void PostItem(Item item) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!threads_.empty() && !stopping_) {
                items_.push_back(std::move(item));
                wake_.notify_all();
                return;
            }
        }
        item.GiveUp();
    }

private:
    void Work(sqlstore::IBackend& db) {
        std::unique_lock<std::mutex> lock(lock_);
        while (true) {
            const auto next = std::find_if(tasks_.begin(), tasks_.end(), [this](const Keyed& t) {
                return t.key == 0 || std::find(busy_.begin(), busy_.end(), t.key) == busy_.end();
            });
            if (next != tasks_.end()) {
                Keyed task = std::move(*next);
                tasks_.erase(next);
                busy_.push_back(task.key);
                const bool mayTry = !stopping_ && Clock::now() >= noReconnectBefore_;
                lock.unlock();
                task.run(db.Connected() || (mayTry && Reachable(db, kTaskReconnect)) ? &db
                                                                                     : nullptr);
                lock.lock();
                busy_.erase(std::find(busy_.begin(), busy_.end(), task.key));
                wake_.notify_all();  // a task of the same key may be waiting
                continue;
            }
            if (stopping_ && tasks_.empty()) {
                return;
            }
            const Clock::time_point now = Clock::now();
            std::vector<Item> batch = TakeReady(now);
            if (!batch.empty()) {
                const bool reachable = now >= noReconnectBefore_;
                lock.unlock();
                RunBatch(db, reachable, batch);
                lock.lock();
                continue;
            }
            WaitUntilEarliest(lock, &Item::notBefore);
        }
    }

    // Gives up the items past their deadline, however busy the connections are.
    void Watch() {
        std::unique_lock<std::mutex> lock(lock_);
        while (!stopping_) {
            std::vector<Item> expired;
            const Clock::time_point now = Clock::now();
            for (auto it = items_.begin(); it != items_.end();) {
                if (it->deadline <= now && !it->uncertain) {
                    expired.push_back(std::move(*it));
                    it = items_.erase(it);
                } else {
                    ++it;
                }
            }
            if (!expired.empty()) {
                lock.unlock();
                for (Item& item : expired) {
                    item.GiveUp();
                }
                lock.lock();
                continue;
            }
            WaitUntilEarliest(lock, &Item::deadline);
        }
    }

    // Under the lock: the items due for a try, oldest first (within their deadline; the
    // watch gives up the others).
    std::vector<Item> TakeReady(Clock::time_point now) {
        std::vector<Item> batch;
        for (auto it = items_.begin(); it != items_.end() && batch.size() < maxBatch_;) {
            if (it->notBefore <= now && (it->deadline > now || it->uncertain)) {
                batch.push_back(std::move(*it));
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
        return batch;
    }

    // Under the lock: sleeps until the earliest `when` of the items, or until woken.
    void WaitUntilEarliest(std::unique_lock<std::mutex>& lock, Clock::time_point Item::*when) {
        Clock::time_point next = Clock::time_point::max();
        for (const Item& item : items_) {
            if (when == &Item::notBefore || !item.uncertain) {
                next = std::min(next, item.*when);
            }
        }
        if (next == Clock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, next);
        }
    }

    // A connection taken up again once when lost; while the database cannot be reached, no
    // thread tries again before kRetryPause.
    bool Reachable(sqlstore::IBackend& db, std::chrono::milliseconds within) {
        if (db.Connected()) {
            return true;
        }
        if (db.Reconnect(within)) {
            reachable_ = true;
            return true;
        }
        reachable_ = false;
        std::lock_guard<std::mutex> hold(lock_);
        noReconnectBefore_ = Clock::now() + kRetryPause;
        return false;
    }

    // Up to the earliest deadline of the batch's items that may still be given up.
    static std::chrono::milliseconds ReconnectWithin(const std::vector<Item>& batch) {
        std::chrono::milliseconds within = kItemReconnect;
        const Clock::time_point now = Clock::now();
        for (const Item& item : batch) {
            if (!item.uncertain) {
                within = std::min(within, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              item.deadline - now));
            }
        }
        return std::max(within, std::chrono::milliseconds(1));
    }

    void RunBatch(sqlstore::IBackend& db, bool mayReconnect, std::vector<Item>& batch) {
        std::vector<StoreAttempt> attempts(batch.size(), StoreAttempt::Retry);
        if (db.Connected() || (mayReconnect && Reachable(db, ReconnectWithin(batch)))) {
            std::vector<Item*> items;
            for (Item& item : batch) {
                ++item.attempts;
                items.push_back(&item);
            }
            attempts = runner_(db, items);
        }
        std::lock_guard<std::mutex> hold(lock_);
        const Clock::time_point again = Clock::now() + kRetryPause;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (attempts[i] == StoreAttempt::Retry) {
                batch[i].notBefore = again;
                items_.push_back(std::move(batch[i]));
            }
        }
        wake_.notify_all();
    }

    struct Keyed {
        int64_t key;
        Task run;
    };

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Keyed> tasks_;
    std::vector<int64_t> busy_;  // the keys of the tasks running, 0 among them
    std::vector<Item> items_;    // in the order they came
    Clock::time_point noReconnectBefore_{};
    bool stopping_ = false;
    std::atomic<bool> reachable_{true};

    std::vector<std::unique_ptr<sqlstore::IBackend>> connections_;
    std::vector<std::thread> threads_;
    std::thread watch_;
    BatchRunner runner_;
    size_t maxBatch_ = 1;
};

}  // namespace kelt::server
