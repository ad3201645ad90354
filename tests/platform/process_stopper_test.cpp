/*
 * Real shell children are handed to a CProcessStopper, and the time is passed in by the tests, so
 * a grace time of 60 seconds runs out without waiting for it. StartSleeper returns once the
 * child's signal handling is in place, and PollUntilNonePending polls at one fixed time until
 * nothing is pending or its tries run out.
 */
#include "platform/process_stopper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

using namespace std::chrono_literals;

// A child that has set its SIGTERM handling up (ignored, or the default) and then sleeps.
CProcess StartSleeper(const test::TempFolder& folder, bool ignoresTerm) {
    const std::string mark = folder.File("ready");
    // The trap comes before the touch, so the file proves that it is set. An ignored signal stays
    // ignored across exec, so sleep ignores SIGTERM too, under the same pid.
    const std::string script =
        std::string(ignoresTerm ? "trap '' TERM; " : "") + "touch '" + mark + "'; exec sleep 30";
    CProcess child;
    EXPECT_TRUE(child.Start("/bin/sh", {"-c", script}));
    struct stat st {};
    for (int i = 0; i < 500 && stat(mark.c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return child;
}

// The time given to Poll stands still while real time passes: 50 tries wait about half a second,
// yet the grace time never gets nearer.
bool PollUntilNonePending(CProcessStopper& stopper, CProcessStopper::Clock::time_point now,
                          int tries = 500) {
    for (int i = 0; i < tries && stopper.Pending() != 0; ++i) {
        std::this_thread::sleep_for(10ms);
        stopper.Poll(now);
    }
    return stopper.Pending() == 0;
}

TEST(PlatformProcessStopperTest, TermEndsAChildAndKillOnlyFollowsTheGraceTime) {
    struct Case {
        bool ignoresTerm;
        bool endsWithinGrace;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.ignoresTerm ? "ignores SIGTERM" : "obeys SIGTERM");
        test::TempFolder folder;
        CProcessStopper stopper(60s);
        const auto start = CProcessStopper::Clock::now();
        stopper.Add(StartSleeper(folder, c.ignoresTerm), start);
        ASSERT_EQ(stopper.Pending(), 1u);
        // Within the grace time a child that ignores SIGTERM runs on.
        EXPECT_EQ(PollUntilNonePending(stopper, start, 50), c.endsWithinGrace);
        // At start + 60s the grace time is over and the stubborn child must go; for the obedient
        // one nothing is pending and this returns at once.
        EXPECT_TRUE(PollUntilNonePending(stopper, start + 60s));
    }
}

TEST(PlatformProcessStopperTest, FinishKillsWhatIsLeft) {
    test::TempFolder folder;
    CProcessStopper stopper(0ms);
    CProcess child = StartSleeper(folder, true);
    // Read now, because the child is moved into the stopper next.
    const pid_t pid = child.Pid();
    stopper.Add(std::move(child));
    stopper.Add(CProcess{});  // never started: nothing to stop
    EXPECT_EQ(stopper.Pending(), 1u);
    stopper.Finish();
    // Signal 0 only tests whether the pid exists. A child that had ended but not been reaped would
    // still be found.
    EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
}

}  // namespace
}  // namespace kelt::platform
