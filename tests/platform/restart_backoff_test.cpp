/*
 * Drives a CRestartBackoff with made-up clock times, so no test has to wait, and checks the delay
 * it returns after each failed start or early end and the point at which it gives up.
 */
#include "platform/restart_backoff.h"

#include <gtest/gtest.h>

namespace kelt::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RestartBackoff, QuickEndsDoubleTheWaitUpToTheCapThenGiveUp) {
    CRestartBackoff backoff({milliseconds(1000), milliseconds(4000), 4, seconds(10)});
    auto now = CRestartBackoff::Clock::time_point{} + seconds(100);
    // The wait doubles from 1000, and 8000 is cut to the 4000 cap; four failures are allowed, so
    // the fifth returns false.
    const long expected[] = {1000, 2000, 4000, 4000};
    for (long wait : expected) {
        backoff.Started(now);
        now += seconds(1);
        milliseconds delay{};
        ASSERT_TRUE(backoff.Ended(now, &delay));
        EXPECT_EQ(delay.count(), wait);
    }
    backoff.Started(now);
    milliseconds delay{};
    EXPECT_FALSE(backoff.Ended(now + seconds(1), &delay)) << "the fifth quick end gives up";
}

TEST(RestartBackoff, AStableRunStartsTheCountAfresh) {
    CRestartBackoff backoff({milliseconds(1000), milliseconds(16000), 2, seconds(10)});
    auto now = CRestartBackoff::Clock::time_point{} + seconds(100);
    milliseconds delay{};
    ASSERT_TRUE(backoff.StartFailed(&delay));
    ASSERT_TRUE(backoff.StartFailed(&delay));
    EXPECT_EQ(delay.count(), 2000);
    backoff.Started(now);
    // The run lasts exactly the 10 seconds that count as stable, so the two failures before it are
    // dropped and this end counts as failure 1.
    ASSERT_TRUE(backoff.Ended(now + seconds(10), &delay)) << "a long run is no failure";
    EXPECT_EQ(delay.count(), 1000);
    EXPECT_EQ(backoff.Failures(), 1);
}

}  // namespace
}  // namespace kelt::platform
