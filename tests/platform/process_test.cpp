/*
 * Runs small system programs through CProcess and StartDetached and checks what reaches them and
 * how their end is reported. A CProcess is started, then waited for with a time limit, and Wait
 * hands back the exit code. A detached program leaves no object to wait on, so its test looks for
 * the file the program makes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

// Looks every 10 ms and counts only the sleeps, so the real wait can be somewhat longer than
// timeoutMs. With a timeout of 0 it returns false without looking.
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
    // The test program exits with 0 when the two texts are equal and 1 when they differ. An
    // argument split at its blanks would give it too many operands and an error code instead.
    ASSERT_TRUE(child.Start("/usr/bin/test", {tricky, "=", tricky}));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    EXPECT_EQ(code, 0);
    struct stat st {};
    EXPECT_NE(stat("/tmp/kelt-pwned", &st), 0);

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
    // printenv exits with 0 only if the variable is set in the child.
    ASSERT_TRUE(child.Start("/usr/bin/printenv", {"KELT_PROCESS_TEST"}, options));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    EXPECT_EQ(code, 0);

    CProcess touch;
    // The relative name is resolved in the child's working folder, so the file shows where the
    // child ran.
    ASSERT_TRUE(touch.Start("/usr/bin/touch", {"made-here"}, options));
    ASSERT_TRUE(touch.Wait(5000, &code));
    EXPECT_TRUE(WaitForFile(folder.File("made-here"), 100));
}

TEST(PlatformProcessTest, WaitTimesOutAndKillEnds) {
    CProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    // A wait that times out must leave the child running and able to be waited for again.
    EXPECT_FALSE(child.Wait(50));
    EXPECT_TRUE(child.IsRunning());
    EXPECT_TRUE(child.Kill(SIGTERM));
    int code = -1;
    ASSERT_TRUE(child.Wait(5000, &code));
    // An end by signal is reported as 128 plus its number, as shells do: SIGTERM is 15, so 143.
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_FALSE(child.IsRunning());
    EXPECT_FALSE(child.Kill());
}

TEST(PlatformProcessTest, MissingProgramIsReported) {
    CProcess child;
    std::string error;
    // The failure has to come from Start itself, with a reason, and not later as an exit code of
    // the child.
    EXPECT_FALSE(child.Start("/no/such/program", {}, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(child.IsStarted());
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

}  // namespace
}  // namespace kelt::platform
