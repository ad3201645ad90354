#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/unique_fd.h"

namespace kelt::platform {

// The owned block a posted message carries. Derive from it, or wrap any type with
// MakePayload / TakePayload below.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

template <class T>
class TypedPayload final : public MessagePayload {
public:
    explicit TypedPayload(std::unique_ptr<T> value) : value_(std::move(value)) {}
    T* Get() const { return value_.get(); }
    std::unique_ptr<T> Release() { return std::move(value_); }

private:
    std::unique_ptr<T> value_;
};

template <class T>
std::unique_ptr<MessagePayload> MakePayload(std::unique_ptr<T> value) {
    return std::make_unique<TypedPayload<T>>(std::move(value));
}

// The block of a message when it was made by MakePayload<T>; empty otherwise.
template <class T>
std::unique_ptr<T> TakePayload(std::unique_ptr<MessagePayload>& payload) {
    auto* typed = dynamic_cast<TypedPayload<T>*>(payload.get());
    return typed != nullptr ? typed->Release() : nullptr;
}

// A posted message: an id, two parameters, and the block the receiver now owns.
struct LoopMessage {
    std::uint32_t id = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    std::unique_ptr<MessagePayload> payload;
};

// A single-threaded event loop for the programs without Qt (the computer player, tools):
// tasks and messages posted from any thread run on the loop's thread in the order they
// were posted; timers by id (repeating or one-shot, like SetTimer/KillTimer); watched file
// descriptors. The loop sleeps in poll() and is woken through an eventfd.
//
// Post*, Quit and the timer calls may be made from any thread; the callbacks always run on
// the thread that calls Run. A callback may post, set or kill timers (its own included),
// watch or unwatch descriptors and quit.
class CEventLoop {
public:
    using Task = std::function<void()>;
    using MessageHandler = std::function<void(LoopMessage&)>;
    using TimerHandler = std::function<void(std::uint32_t timerId)>;
    // revents: the poll() events that occurred (POLLIN, POLLOUT, POLLHUP, POLLERR, ...).
    using FdHandler = std::function<void(int fd, short revents)>;

    CEventLoop();
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // False when the wake-up descriptor could not be made; the loop is then unusable.
    bool IsValid() const { return wakeFd_.Valid(); }

    void PostTask(Task task);
    // Delivered to the message handler; with no handler set the message (and its block) is
    // dropped.
    void PostMessage(std::uint32_t id, std::intptr_t param1 = 0, std::intptr_t param2 = 0,
                     std::unique_ptr<MessagePayload> payload = nullptr);
    void SetMessageHandler(MessageHandler handler);

    // Starts (or restarts, replacing the handler) timer `timerId`, firing every intervalMs
    // (at least 1 ms) or once when repeating is false.
    void SetTimer(std::uint32_t timerId, int intervalMs, TimerHandler handler,
                  bool repeating = true);
    // Stops the timer; true when it was running.
    bool KillTimer(std::uint32_t timerId);
    bool HasTimer(std::uint32_t timerId) const;

    // Calls handler whenever poll() reports one of `events` (or an error/hang-up) on fd.
    // Watching the same fd again replaces the watch. Loop thread only.
    void WatchFd(int fd, short events, FdHandler handler);
    void UnwatchFd(int fd);

    // Runs until Quit; returns Quit's code.
    int Run();
    // Runs until Quit or until timeoutMs has passed; true when Quit ended it.
    bool RunFor(int timeoutMs);
    // Ends Run at the next turn of the loop (after the callback that is running).
    void Quit(int code = 0);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        int intervalMs = 0;
        bool repeating = true;
        Clock::time_point due;
        std::uint64_t generation = 0;
        TimerHandler handler;
    };
    struct FdWatch {
        short events = 0;
        FdHandler handler;
        std::uint64_t generation = 0;
    };
    struct Posted {
        Task task;
        LoopMessage message;
        bool isTask = false;
    };

    bool RunUntil(const Clock::time_point* deadline);
    void Wake();
    void DrainWake();
    void RunPosted();
    void RunDueTimers();
    int NextTimeoutMs(const Clock::time_point* deadline) const;

    CUniqueFd wakeFd_;
    mutable std::mutex mutex_;
    std::vector<Posted> posted_;
    std::map<std::uint32_t, Timer> timers_;
    std::uint64_t timerGeneration_ = 0;
    MessageHandler messageHandler_;
    std::map<int, FdWatch> watches_;
    std::uint64_t watchGeneration_ = 0;
    bool quit_ = false;
    int quitCode_ = 0;
};

}  // namespace kelt::platform
