/*
 * Drives CEventLoop through posted tasks, messages that own a block, timers and watched
 * descriptors. Callbacks record what they saw in local variables, the loop runs on the test's own
 * thread until something calls Quit, and the records are checked afterwards. Run returns the code
 * given to Quit, while RunFor tells whether the loop was quit within its time, so a lost event
 * fails those tests after five seconds instead of hanging them.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace kelt::platform {
namespace {

// Counts its living objects in a counter owned by the test, so a count back at zero shows that a
// block was freed. The counter is held by reference and must outlive every block.
struct Counted {
    explicit Counted(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~Counted() { --alive_; }
    std::atomic<int>& alive_;
    int value = 0;
};

TEST(PlatformEventLoopTest, PostsFromOtherThreadsRunInOrderOnTheLoopThread) {
    CEventLoop loop;
    ASSERT_TRUE(loop.IsValid());
    std::vector<int> seen;
    std::thread::id ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            // The tasks touch seen and ranOn without a lock, because they run on the loop's
            // thread, which reads both only after Run returns. The quitting task is posted last,
            // so the hundred before it run first.
            loop.PostTask([&seen, &ranOn, i] {
                seen.push_back(i);
                ranOn = std::this_thread::get_id();
            });
        }
        loop.PostTask([&loop] { loop.Quit(7); });
    });
    EXPECT_EQ(loop.Run(), 7);
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(PlatformEventLoopTest, MessagesHandTheirBlockToTheReceiver) {
    std::atomic<int> alive{0};
    CEventLoop loop;
    std::unique_ptr<Counted> received;
    loop.SetMessageHandler([&](LoopMessage& m) {
        EXPECT_EQ(m.id, 0x8679u);
        EXPECT_EQ(m.param1, 1);
        EXPECT_EQ(m.param2, -2);
        // Ownership moves out of the message here, so the block outlives the handler and dies only
        // at the reset below.
        received = TakePayload<Counted>(m.payload);
        loop.Quit();
    });
    auto block = std::make_unique<Counted>(alive);
    block->value = 42;
    loop.PostMessage(0x8679, 1, -2, MakePayload(std::move(block)));
    ASSERT_TRUE(loop.RunFor(5000));
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->value, 42);
    received.reset();
    EXPECT_EQ(alive, 0);

    // Without a handler the message and its block are dropped, not leaked.
    CEventLoop quiet;
    quiet.PostMessage(1, 0, 0, MakePayload(std::make_unique<Counted>(alive)));
    quiet.PostTask([&quiet] { quiet.Quit(); });
    quiet.Run();
    EXPECT_EQ(alive, 0);
}

TEST(PlatformEventLoopTest, RepeatingAndOneShotTimers) {
    CEventLoop loop;
    int repeats = 0;
    int oneShots = 0;
    // Three calls at 5 ms are done long before the 60 ms timer quits the loop. A timer that
    // survived KillTimer would have time to fire again and push the count past 3.
    loop.SetTimer(1, 5, [&](std::uint32_t id) {
        EXPECT_EQ(id, 1u);
        if (++repeats == 3) {
            EXPECT_TRUE(loop.KillTimer(1));  // from inside its own callback
        }
    });
    loop.SetTimer(
        3, 1, [&](std::uint32_t) { ++oneShots; }, false);
    loop.SetTimer(
        9, 60, [&](std::uint32_t) { loop.Quit(); }, false);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.RunFor(5000));
    // Only the lower bound is checked: a busy machine may run a timer late, but none may fire
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(oneShots, 1);
    EXPECT_FALSE(loop.HasTimer(1));
    EXPECT_FALSE(loop.HasTimer(3));
}

TEST(PlatformEventLoopTest, SettingATimerAgainReplacesIt) {
    CEventLoop loop;
    int first = 0;
    int second = 0;
    // Due every 1 ms, this timer would fire well before the 20 ms one if the second SetTimer did
    // not replace it.
    loop.SetTimer(5, 1, [&](std::uint32_t) { ++first; });
    loop.SetTimer(
        5, 20,
        [&](std::uint32_t) {
            ++second;
            loop.Quit();
        },
        false);
    ASSERT_TRUE(loop.RunFor(5000));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(loop.RunFor(30));  // nothing left: runs out its time
}

TEST(PlatformEventLoopTest, WatchedDescriptorsAndQuitFromAnotherThread) {
    CEventLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    // Takes one byte a call, so two bytes written together need two calls: the descriptor must be
    // reported again while data is left in the pipe.
    loop.WatchFd(fds[0], POLLIN, [&](int fd, short) {
        char c = 0;
        if (read(fd, &c, 1) == 1) {
            got += c;
        }
        if (got == "ab") {
            loop.UnwatchFd(fd);
        }
    });
    std::thread writer([&] {
        EXPECT_EQ(write(fds[1], "ab", 2), 2);
        // The pause gives the loop time to read both bytes and go back to sleep before Quit comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.Quit(3);  // wakes the loop sleeping in poll without timers
    });
    EXPECT_EQ(loop.Run(), 3);
    writer.join();
    EXPECT_EQ(got, "ab");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace kelt::platform
