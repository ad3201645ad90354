/*
 * Runs callbacks on one thread around poll(). Each round snapshots the watched descriptors, sleeps
 * until a descriptor, a wake-up or the nearest due time, then runs descriptor handlers, the posted
 * queue and due timers in that order, and last checks for quit and the deadline. One mutex guards
 * the queue, timers, watches and quit flag; it is released before a callback runs, so callbacks
 * can call back into the loop. Posting, setting a timer and quitting change the state first and
 * then write to the eventfd to end a sleep.
 */
#include "platform/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

namespace kelt::platform {

CEventLoop::CEventLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CEventLoop::~CEventLoop() = default;

void CEventLoop::Wake() {
    const std::uint64_t one = 1;
    // The eventfd adds up writes, so a write refused at a full counter loses nothing: the
    // descriptor is readable already.
    [[maybe_unused]] const ssize_t n = write(wakeFd_.Get(), &one, sizeof one);
}

void CEventLoop::DrainWake() {
    std::uint64_t count = 0;
    // One read resets the counter to zero, so several wake-ups cost one round; the queue is taken
    // after this, so no post is missed.
    [[maybe_unused]] const ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
}

void CEventLoop::PostTask(Task task) {
    {
        std::lock_guard lock(mutex_);
        Posted posted;
        posted.task = std::move(task);
        posted.isTask = true;
        posted_.push_back(std::move(posted));
    }
    Wake();
}

void CEventLoop::PostMessage(std::uint32_t id, std::intptr_t param1, std::intptr_t param2,
                             std::unique_ptr<MessagePayload> payload) {
    {
        std::lock_guard lock(mutex_);
        Posted posted;
        posted.message = LoopMessage{id, param1, param2, std::move(payload)};
        posted_.push_back(std::move(posted));
    }
    Wake();
}

void CEventLoop::SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(mutex_);
    messageHandler_ = std::move(handler);
}

void CEventLoop::SetTimer(std::uint32_t timerId, int intervalMs, TimerHandler handler,
                          bool repeating) {
    {
        std::lock_guard lock(mutex_);
        Timer& timer = timers_[timerId];
        timer.intervalMs = intervalMs < 1 ? 1 : intervalMs;
        timer.repeating = repeating;
        timer.due = Clock::now() + std::chrono::milliseconds(timer.intervalMs);
        // A fresh number marks this setting of the timer, so a round that already listed the old
        // one as due will not fire the new one early.
        timer.generation = ++timerGeneration_;
        timer.handler = std::move(handler);
    }
    Wake();
}

bool CEventLoop::KillTimer(std::uint32_t timerId) {
    std::lock_guard lock(mutex_);
    return timers_.erase(timerId) > 0;
}

bool CEventLoop::HasTimer(std::uint32_t timerId) const {
    std::lock_guard lock(mutex_);
    return timers_.count(timerId) > 0;
}

void CEventLoop::WatchFd(int fd, short events, FdHandler handler) {
    std::lock_guard lock(mutex_);
    watches_[fd] = FdWatch{events, std::move(handler), ++watchGeneration_};
}

void CEventLoop::UnwatchFd(int fd) {
    std::lock_guard lock(mutex_);
    watches_.erase(fd);
}

void CEventLoop::Quit(int code) {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        quitCode_ = code;
    }
    Wake();
}

int CEventLoop::Run() {
    RunUntil(nullptr);
    std::lock_guard lock(mutex_);
    return quitCode_;
}

bool CEventLoop::RunFor(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return RunUntil(&deadline);
}

void CEventLoop::RunPosted() {
    std::vector<Posted> batch;
    MessageHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (quit_) {
            return;
        }
        // Swapping the queue out lets tasks post while the batch runs; what they post waits for
        // the next round, so a task that keeps reposting itself cannot starve timers and
        // descriptors.
        batch.swap(posted_);
        handler = messageHandler_;
    }
    for (auto& posted : batch) {
        if (posted.isTask) {
            if (posted.task) {
                posted.task();
            }
        } else if (handler) {
            handler(posted.message);
        }
        std::lock_guard lock(mutex_);
        if (quit_) {
            // Keep what was not run yet for a later Run, in order.
            std::vector<Posted> rest;
            // With A, B, C in the batch, if A posts D and quits, the queue becomes B, C, D.
            for (auto* p = &posted + 1; p != batch.data() + batch.size(); ++p) {
                rest.push_back(std::move(*p));
            }
            for (auto& p : posted_) {
                rest.push_back(std::move(p));
            }
            posted_.swap(rest);
            return;
        }
    }
}

void CEventLoop::RunDueTimers() {
    const auto now = Clock::now();
    // Ids and generations are gathered instead of iterators, because a callback may erase the
    // entry an iterator points to.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= now) {
                due.emplace_back(id, timer.generation);
            }
        }
    }
    for (const auto& [id, generation] : due) {
        TimerHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (quit_) {
                return;
            }
            auto it = timers_.find(id);
            // Killed or replaced by an earlier callback of this round: skip it.
            if (it == timers_.end() || it->second.generation != generation) {
                continue;
            }
            handler = it->second.handler;
            if (it->second.repeating) {
                // Counted from this round's time, so missed beats are dropped: a 100 ms timer due
                // at 1000 but run at 1350 fires once and is next due at 1450.
                it->second.due = now + std::chrono::milliseconds(it->second.intervalMs);
            } else {
                // Removed before the call, so the handler can set the same id again and keep it.
                timers_.erase(it);
            }
        }
        if (handler) {
            handler(id);
        }
    }
}

int CEventLoop::NextTimeoutMs(const Clock::time_point* deadline) const {
    std::lock_guard lock(mutex_);
    if (!posted_.empty() || quit_) {
        return 0;
    }
    std::optional<Clock::time_point> next;
    if (deadline != nullptr) {
        next = *deadline;
    }
    for (const auto& [id, timer] : timers_) {
        if (!next || timer.due < *next) {
            next = timer.due;
        }
    }
    if (!next) {
        return -1;
    }
    const auto now = Clock::now();
    if (*next <= now) {
        return 0;
    }
    // Round up so that a timer is never woken for a fraction of a millisecond too early.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*next - now).count();
    // 1500 us gives (1500 + 999) / 1000 = 2 ms; the cap keeps a very long wait within int, and the
    // loop then works out the rest anew.
    return static_cast<int>(std::min<long long>((us + 999) / 1000, INT_MAX));
}

bool CEventLoop::RunUntil(const Clock::time_point* deadline) {
    if (!wakeFd_) {
        return false;
    }
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<int, std::uint64_t>> watched;
        // The wake descriptor holds slot 0, so fds[i] matches watched[i - 1].
        fds.push_back(pollfd{wakeFd_.Get(), POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            for (const auto& [fd, watch] : watches_) {
                fds.push_back(pollfd{fd, watch.events, 0});
                // The generation tells this watch from a later one on the same fd number, which
                // the system may reuse after a close.
                watched.emplace_back(fd, watch.generation);
            }
        }
        const int timeout = NextTimeoutMs(deadline);
        const int rc = poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) {
            return false;
        }
        if (fds[0].revents != 0) {
            DrainWake();
        }
        // An interrupted poll() leaves rc at -1, so the handlers are skipped but posts and timers
        // still run.
        for (std::size_t i = 1; rc > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            FdHandler handler;
            {
                std::lock_guard lock(mutex_);
                if (quit_) {
                    break;
                }
                auto it = watches_.find(watched[i - 1].first);
                if (it == watches_.end() || it->second.generation != watched[i - 1].second) {
                    continue;  // unwatched or replaced meanwhile
                }
                handler = it->second.handler;
            }
            if (handler) {
                handler(fds[i].fd, fds[i].revents);
            }
        }
        RunPosted();
        RunDueTimers();
        {
            std::lock_guard lock(mutex_);
            if (quit_) {
                // Clearing the flag lets the loop run again; a Quit made before Run ends it after
                // one round with the posts still queued.
                quit_ = false;
                return true;
            }
        }
        if (deadline != nullptr && Clock::now() >= *deadline) {
            return false;
        }
    }
}

}  // namespace kelt::platform
