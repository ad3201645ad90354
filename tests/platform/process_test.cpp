/*
 * Real system programs are started through CProcess and StartDetached, and the tests judge them by
 * exit codes and by the files they leave behind. CProcess children can be waited for and killed; a
 * detached program offers no handle, so WaitForFile watches for its file instead. The last test
 * uses pid files written by shells to tell a wrapper's descendant from a detached program.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

// Looks every 10 ms for the file's existence, not its content: a limit of 100 gives ten looks.
bool WaitForFile(const std::string& path, int timeoutMs) {
    struct stat st {};
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (stat(path.c_str(), &st) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PlatformProcessTest, ArgumentsReachTheProgramVerbatim) {
    // No shell in between: quotes, blanks, ';' and '$(...)' are plain bytes.
    const std::string tricky = "\"7|srv|3\" ; $(touch /tmp/kelt-pwned) `id` 'x'";
    CProcess child;
    // test exits with 0 when both strings are equal, and they would not arrive as two whole
    // arguments if a shell had split them.
    ASSERT_TRUE(child.Start("/usr/bin/test", {tricky, "=", tricky}));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    EXPECT_EQ(code, 0);
    struct stat st {};
    EXPECT_NE(stat("/tmp/kelt-pwned", &st), 0);

    // Shows that the 0 above is not what any call would give: unequal strings exit with 1.
    CProcess differs;
    ASSERT_TRUE(differs.Start("/usr/bin/test", {"a b", "=", "a"}));
    ASSERT_TRUE(differs.Wait(5000, &code));
    EXPECT_EQ(code, 1);
}

TEST(PlatformProcessTest, EnvironmentAndWorkingFolder) {
    test::TempFolder folder;
    ProcessOptions options;
    options.environment = {"KELT_PROCESS_TEST=yes"};
    options.workingDir = folder.Dir();
    CProcess child;
    // printenv exits with 0 only if the variable is set.
    ASSERT_TRUE(child.Start("/usr/bin/printenv", {"KELT_PROCESS_TEST"}, options));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    EXPECT_EQ(code, 0);

    CProcess touch;
    // A relative name, so the file lands in the folder only if the working folder was applied.
    ASSERT_TRUE(touch.Start("/usr/bin/touch", {"made-here"}, options));
    ASSERT_TRUE(touch.Wait(5000, &code));
    EXPECT_TRUE(WaitForFile(folder.File("made-here"), 100));
}

TEST(PlatformProcessTest, WaitTimesOutAndKillEnds) {
    CProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    // A wait that runs out leaves the child running, so it can still be killed and waited for
    // below.
    EXPECT_FALSE(child.Wait(50));
    EXPECT_TRUE(child.IsRunning());
    EXPECT_TRUE(child.Kill(SIGTERM));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    // Death by a signal is reported the way shells do it, 128 plus its number: 143 for SIGTERM,
    // which is 15.
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_FALSE(child.IsRunning());
    // After the wait has reaped the child its pid may be given to another process, so Kill must
    // refuse.
    EXPECT_FALSE(child.Kill());
}

TEST(PlatformProcessTest, MissingProgramIsReported) {
    CProcess child;
    std::string error;
    // The failed exec is reported by Start itself, not later as an exit code.
    EXPECT_FALSE(child.Start("/no/such/program", {}, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(child.IsStarted());
    // Emptied so that the next check cannot pass on the first call's text.
    error.clear();
    EXPECT_FALSE(StartDetached("/no/such/program", {}, {}, &error));
    EXPECT_FALSE(error.empty());
    // Not looked up in PATH.
    EXPECT_FALSE(StartDetached("touch", {"x"}));
}

TEST(PlatformProcessTest, DetachedProgramRuns) {
    test::TempFolder folder;
    ASSERT_TRUE(StartDetached("/usr/bin/touch", {folder.File("detached")}));
    EXPECT_TRUE(WaitForFile(folder.File("detached"), 5000));
}

// A program behind a wrapper that did not exec it belongs to the wrapper; one started
// detached (as a client that restarts itself) belongs to nobody.
TEST(PlatformProcessTest, ADescendantIsToldFromADetachedProgram) {
    test::TempFolder folder;
    const std::string inner = folder.File("inner.pid");
    const std::string detached = folder.File("detached.pid");
    CProcess wrapper;
    // The closing ":" gives the outer shell something left to do, so it cannot replace itself with
    // the inner shell, which therefore stays a child. The single quotes leave $$ for the inner
    // shell to expand to its own pid.
    ASSERT_TRUE(wrapper.Start("/bin/sh", {"-c", "sh -c 'echo $$ > " + inner + "; sleep 30'; :"}));
    ASSERT_TRUE(StartDetached("/bin/sh", {"-c", "echo $$ > " + detached + "; sleep 30"}));
    ASSERT_TRUE(WaitForFile(inner, 5000) && WaitForFile(detached, 5000));
    // The redirection creates the file before echo fills it, hence the pause. A file that cannot
    // be read gives 0, which the assertions below reject.
    const auto pidIn = [](const std::string& path) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the line is written
        FILE* f = std::fopen(path.c_str(), "r");
        int pid = 0;
        if (f != nullptr) {
            (void)std::fscanf(f, "%d", &pid);
            std::fclose(f);
        }
        return static_cast<pid_t>(pid);
    };
    const pid_t innerPid = pidIn(inner);
    const pid_t detachedPid = pidIn(detached);
    ASSERT_GT(innerPid, 0);
    ASSERT_GT(detachedPid, 0);
    // A process counts as belonging to itself, and the relation runs one way only: the wrapper is
    // not a descendant of its child.
    EXPECT_TRUE(IsProcessOrDescendant(wrapper.Pid(), wrapper.Pid()));
    EXPECT_TRUE(IsProcessOrDescendant(innerPid, wrapper.Pid()));
    EXPECT_FALSE(IsProcessOrDescendant(detachedPid, wrapper.Pid()));
    EXPECT_FALSE(IsProcessOrDescendant(wrapper.Pid(), innerPid));
    ::kill(innerPid, SIGKILL);
    ::kill(detachedPid, SIGKILL);
    wrapper.Kill(SIGKILL);
    // Reaps the wrapper after the kill.
    wrapper.Wait(5000);
}

}  // namespace
}  // namespace kelt::platform
