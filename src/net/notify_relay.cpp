/*
 * Runs one relay thread that takes items off a queue and hands them to callbacks. The public
 * methods wrap their arguments in an Item for Enqueue; RunRelay pops the items one at a time and
 * acts on them. Target changes travel in the same queue as notifications, so a change affects only
 * what is posted after it. Both sides meet in State, whose queue and flags are guarded by
 * queueLock. Quit closes the queue, waits for the thread to report its end, then joins it, or
 * detaches it after the timeout.
 */
#include "net/notify_relay.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

namespace kelt::net {

namespace {

struct SetTargetItem {
    CGameCommThread::Target target;
};
struct SetWaitDialogTargetItem {
    CGameCommThread::WaitDialogTarget target;
};
struct WaitDialogItem {
    std::optional<std::string> text;
    int seconds = 0;
};
struct QuitItem {};

using Item = std::variant<NxlNotificationPtr, SetTargetItem, SetWaitDialogTargetItem,
                          WaitDialogItem, QuitItem>;

}  // namespace

// quitting closes the queue to Enqueue, while ended is set by the thread once its loop is over; in
// between, items already queued are still delivered.
struct CGameCommThread::State {
    std::mutex queueLock;
    std::condition_variable queueCv;
    std::deque<Item> queue;
    bool started = false;
    bool quitting = false;
    bool ended = false;
    std::condition_variable endedCv;
};

CGameCommThread::CGameCommThread() : state_(std::make_shared<State>()) {}

CGameCommThread::~CGameCommThread() {
    Quit();
}

namespace {

void Enqueue(CGameCommThread::State& state, Item item) {
    {
        std::lock_guard lock(state.queueLock);
        if (state.quitting) {
            return;  // the thread is gone or going: the item (and what it owns) is freed here
        }
        state.queue.push_back(std::move(item));
    }
    state.queueCv.notify_one();
}

// The thread's body; it keeps the state alive by itself, so an abandoned thread is harmless.
void RunRelay(std::shared_ptr<CGameCommThread::State> state) {
    CGameCommThread::Target target;
    CGameCommThread::WaitDialogTarget waitDialog;
    for (;;) {
        Item item;
        {
            // The lock covers only the pop. Callbacks run without it, so a target may post to this
            // relay again without deadlock.
            std::unique_lock lock(state->queueLock);
            state->queueCv.wait(lock, [&] { return !state->queue.empty(); });
            item = std::move(state->queue.front());
            state->queue.pop_front();
        }
        if (auto* notification = std::get_if<NxlNotificationPtr>(&item)) {
            if (target) {
                target(std::move(*notification));
            }
            // else: freed with the item
        } else if (auto* set = std::get_if<SetTargetItem>(&item)) {
            target = std::move(set->target);
        } else if (auto* setWait = std::get_if<SetWaitDialogTargetItem>(&item)) {
            waitDialog = std::move(setWait->target);
        } else if (auto* wait = std::get_if<WaitDialogItem>(&item)) {
            if (waitDialog) {
                waitDialog(wait->text, wait->seconds);
            }
        } else {
            break;  // QuitItem
        }
    }
    // Filled under the lock but destroyed after it, so no item's destructor runs while posters
    // wait.
    std::deque<Item> rest;
    {
        std::lock_guard lock(state->queueLock);
        rest.swap(state->queue);
        state->ended = true;
    }
    state->endedCv.notify_all();
    // rest (and every notification in it) is freed here
}

}  // namespace

bool CGameCommThread::Start() {
    {
        std::lock_guard lock(state_->queueLock);
        if (state_->started) {
            return false;
        }
        state_->started = true;
    }
    try {
        thread_ = std::thread(RunRelay, state_);
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->queueLock);
        // Undone so that a later Start can try again.
        state_->started = false;
        return false;
    }
    return true;
}

bool CGameCommThread::IsRunning() const {
    std::lock_guard lock(state_->queueLock);
    return state_->started && !state_->ended;
}

void CGameCommThread::SetTarget(Target target) {
    Enqueue(*state_, SetTargetItem{std::move(target)});
}

// The pointer is captured, not owned: it must stay valid until a later SetTarget has passed
// through the queue or the thread has ended, since items queued earlier still reach it.
void CGameCommThread::SetTarget(INxlNotifyTarget* target) {
    if (target == nullptr) {
        SetTarget(Target{});
        return;
    }
    SetTarget(
        [target](NxlNotificationPtr notification) { target->PostNotify(std::move(notification)); });
}

void CGameCommThread::SetWaitDialogTarget(WaitDialogTarget target) {
    Enqueue(*state_, SetWaitDialogTargetItem{std::move(target)});
}

void CGameCommThread::PostNotify(NxlNotificationPtr notification) {
    Enqueue(*state_, std::move(notification));
}

void CGameCommThread::ShowWaitDialog(std::string text, int seconds) {
    Enqueue(*state_, WaitDialogItem{std::move(text), seconds});
}

void CGameCommThread::HideWaitDialog() {
    Enqueue(*state_, WaitDialogItem{std::nullopt, 0});
}

bool CGameCommThread::Quit(int timeoutMs) {
    if (!thread_.joinable()) {
        std::lock_guard lock(state_->queueLock);
        state_->quitting = true;
        state_->queue.clear();  // never started: free what was queued
        return true;
    }
    {
        std::lock_guard lock(state_->queueLock);
        // Marker and flag change under one lock, so Enqueue can put nothing behind the marker:
        // with A and B queued, the thread handles A, B, then QuitItem.
        state_->queue.push_back(QuitItem{});
        state_->quitting = true;
    }
    state_->queueCv.notify_one();
    bool ended = false;
    {
        std::unique_lock lock(state_->queueLock);
        // The predicate catches an end announced before this wait began.
        ended = state_->endedCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return state_->ended; });
    }
    if (ended) {
        // ended is set before the thread's locals are destroyed; join waits for that too.
        thread_.join();
    } else {
        thread_.detach();  // stuck in a target call: abandoned, it frees its queue when it ends
    }
    return ended;
}

}  // namespace kelt::net
