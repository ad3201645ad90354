/*
 * Exercises the thread that carries notifications and wait-dialog calls from the network side to
 * the owner's targets. Posts go into the relay from the test thread, and the targets note what
 * arrives in a Seen, whose lock and condition let the test wait for a count. The tests cover
 * order, ownership of notices nobody takes, and a Quit that stays bounded even when a target
 * hangs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/notify_relay.h"

namespace kelt::net {
namespace {

NxlNotificationPtr Notice(int32_t id) {
    auto n = std::make_unique<NxlNotification>();
    n->record.header.SetRequestId(id);
    n->record.data.assign(100, static_cast<uint8_t>(id));  // something to leak if not freed
    return n;
}

// What reached the owner's side, in order: notification ids and wait-dialog calls.
struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;

    void Add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        cv.notify_all();
    }
    // Gives up after three seconds, so a lost event fails the test instead of hanging it.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(3), [&] { return events.size() >= count; });
    }
};

TEST(NetRelay, ForwardsNotificationsAndWaitDialogRequestsInOrder) {
    Seen seen;
    CGameCommThread relay;
    ASSERT_TRUE(relay.Start());
    relay.SetTarget([&](NxlNotificationPtr n) { seen.Add("n" + std::to_string(n->RequestId())); });
    // An empty optional is the request to hide the dialog, so both calls come through one target.
    relay.SetWaitDialogTarget([&](const std::optional<std::string>& text, int seconds) {
        seen.Add(text ? "show " + *text + " " + std::to_string(seconds) : "hide");
    });
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        relay.PostNotify(Notice(100 + i));
        expected.push_back("n" + std::to_string(100 + i));
        // Dialog calls must keep their place among the notices: the show comes between ids 110 and
        // 111, the hide between 120 and 121, giving 202 events.
        if (i == 10) {
            relay.ShowWaitDialog("wait", 3);
            expected.push_back("show wait 3");
        }
        if (i == 20) {
            relay.HideWaitDialog();
            expected.push_back("hide");
        }
    }
    ASSERT_TRUE(seen.WaitFor(expected.size()));
    EXPECT_EQ(seen.events, expected);
}

TEST(NetRelay, WithoutATargetNotificationsAreFreed) {
    // Under the address sanitizer's leak check a notification kept anywhere fails this test.
    Seen seen;
    CGameCommThread relay;
    relay.PostNotify(Notice(1));  // before the thread runs
    ASSERT_TRUE(relay.Start());
    for (int i = 2; i < 50; ++i) relay.PostNotify(Notice(i));
    // The target has to take effect in step with the posts. Notices 2 to 49 were posted before it
    // and must not reach it, while 50 must, even though the target is cleared right after.
    relay.SetTarget([&](NxlNotificationPtr n) { seen.Add(std::to_string(n->RequestId())); });
    relay.PostNotify(Notice(50));
    relay.SetTarget(nullptr);
    relay.PostNotify(Notice(51));
    ASSERT_TRUE(seen.WaitFor(1));
    EXPECT_TRUE(relay.Quit());
    EXPECT_EQ(seen.events, std::vector<std::string>{"50"});
    relay.PostNotify(Notice(52));  // after quitting: freed at once
}

TEST(NetRelay, QuitEndsWithinASecondAndAbandonsAStuckTarget) {
    CGameCommThread relay;
    ASSERT_TRUE(relay.Start());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(relay.Quit(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(relay.IsRunning());

    // The target holds its own share of the flag because the abandoned thread may still read it
    // after Quit has returned.
    auto released = std::make_shared<std::atomic<bool>>(false);
    CGameCommThread stuck;
    ASSERT_TRUE(stuck.Start());
    stuck.SetTarget([released](NxlNotificationPtr) {
        while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    stuck.PostNotify(Notice(1));
    stuck.PostNotify(Notice(2));
    // Gives the thread time to enter the target with notice 1, so that notice 2 is still queued
    // when Quit is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    start = std::chrono::steady_clock::now();
    // False reports that the thread did not end within the 200 ms.
    EXPECT_FALSE(stuck.Quit(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    *released = true;  // the abandoned thread ends on its own and frees notice 2
    // The target polls every 5 ms, so this leaves the thread ample time to finish before the test
    // returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace kelt::net
