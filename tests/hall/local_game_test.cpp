// The hall with five computer players against a real kelt-server, all real processes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process.h"
#include "platform/profile.h"
#include "server/user_store.h"
#include "test_server_process.h"

namespace kelt::hall {
namespace {

using server::CUserStore;
using server::UserRecord;
using server::testing::CTestServerProcess;

constexpr int32_t kFirstBot = 2001;

// Children of a process with the given program name.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        const std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
        if (ppid == parent && comm == name.substr(0, 15) && state != 'Z') {
            out.push_back(pid);
        }
    }
    if (proc) {
        ::closedir(proc);
    }
    return out;
}

class LocalGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTestServerProcess::Options options;
        options.turnSeconds = 20;
        options.actDelaySeconds = 2;
        options.decisionSeconds = 15;
        std::string error;
        ASSERT_TRUE(server_.Start(options, &error)) << error;
        const std::string dir = server_.Dir();
        const std::string hallIni = dir + "hall.ini";
        using platform::WritePrivateProfileString;
        WritePrivateProfileString("HALL", "Database", server_.Database(), hallIni);
        WritePrivateProfileString("HALL", "ServerPort", std::to_string(server_.Port()), hallIni);
        WritePrivateProfileString("HALL", "WebRoot", CTestServerProcess::BinDir() + "web", hallIni);
        WritePrivateProfileString("HALL", "ProgramDir", CTestServerProcess::BinDir(), hallIni);
        WritePrivateProfileString("HALL", "BotDelayMs", "0", hallIni);
        const std::string platformIni = dir + "gchn.ini";
        WritePrivateProfileString("SYSTEM", "HallKey", "00112233445566778899aabbccddeeff",
                                  platformIni);
        WritePrivateProfileString("SYSTEM", "ServerKey", server_.KeyHex(), platformIni);
        ::chmod(platformIni.c_str(), 0600);
        platform::ProcessOptions po;
        po.environment = {"KELT_SYSTEM_DIR=" + dir, "KELT_TEMP_DIR=" + dir + "temp/",
                          "KELT_EXE_DIR=" + CTestServerProcess::BinDir(), "KELT_BOT_DELAY_MS=0"};
        po.quietOutput = true;
        for (const std::string& e : HallEnvironment()) {
            po.environment.push_back(e);
        }
        std::vector<std::string> args = {"--settings", hallIni};
        const std::vector<std::string> more = HallArgs();
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(hall_.Start(CTestServerProcess::BinDir() + "kelt-hall", args, po, &error))
            << error;
        ASSERT_TRUE(store_.Open(server_.Database(), &error)) << error;
    }

    virtual std::vector<std::string> HallEnvironment() const { return {}; }
    virtual std::vector<std::string> HallArgs() const { return {"--bots", "5", "--no-client"}; }

    void TearDown() override {
        if (hall_.IsStarted() && hall_.IsRunning()) {
            hall_.Kill(SIGTERM);
            int code = 0;
            if (!hall_.Wait(8000, &code)) {
                hall_.Kill(SIGKILL);
                hall_.Wait(2000);
                ADD_FAILURE() << "the hall did not end";
            }
            EXPECT_EQ(code, 0);
        }
        EXPECT_EQ(server_.Stop(), 0);
    }

    // Waits until at least n deals are settled.
    bool WaitForDeals(int64_t n, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (store_.CountDeals() >= n) {
                return true;
            }
            if (!hall_.IsRunning()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void ExpectStoreMatchesDeals() {
        EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
        for (int32_t id = kFirstBot; id < kFirstBot + 5; ++id) {
            UserRecord u;
            ASSERT_TRUE(store_.FindUser(id, &u));
            int64_t points = 0, silver = 0;
            ASSERT_TRUE(store_.SumPointChanges(id, &points, &silver));
            EXPECT_EQ(u.points, points) << "user " << id;  // they started with 0 points
            EXPECT_EQ(u.silver, 10000 + silver) << "user " << id;
            EXPECT_EQ(u.wins + u.losses + u.draws, store_.CountDeals());
        }
    }

    CTestServerProcess server_;
    platform::CProcess hall_;
    CUserStore store_;
};

TEST_F(LocalGameTest, FiveComputerPlayersPlayFiftyDeals) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForDeals(50, 60)) << "settled: " << store_.CountDeals();
    std::printf("50 deals in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    hall_.Kill(SIGTERM);
    int code = -1;
    ASSERT_TRUE(hall_.Wait(8000, &code));
    EXPECT_EQ(code, 0) << "the hall ends cleanly";
    EXPECT_TRUE(ChildrenNamed(hall_.Pid(), "kelt-bot").empty());
    ExpectStoreMatchesDeals();
}

TEST_F(LocalGameTest, KilledPlayerComesBackAndResumes) {
    ASSERT_TRUE(WaitForDeals(2, 30));
    std::vector<pid_t> bots;
    for (int i = 0; i < 50 && bots.size() < 5; ++i) {
        bots = ChildrenNamed(hall_.Pid(), "kelt-bot");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(bots.size(), 5u);
    ASSERT_EQ(::kill(bots[2], SIGKILL), 0);
    const int64_t before = store_.CountDeals();
    // With a 20 s turn limit, deals only go on quickly when the player is back and playing.
    ASSERT_TRUE(WaitForDeals(before + 5, 30)) << "settled: " << store_.CountDeals();
    int64_t broken = 0;
    for (int32_t id = kFirstBot; id < kFirstBot + 5; ++id) {
        UserRecord u;
        ASSERT_TRUE(store_.FindUser(id, &u));
        broken += u.broken;
    }
    EXPECT_GE(broken, 1) << "the killed player left a running deal";
    EXPECT_EQ(ChildrenNamed(hall_.Pid(), "kelt-bot").size(), 5u);
    ExpectStoreMatchesDeals();
}

// The user's own client (here a computer player in its place) ends: the hall ends the others
// and itself.
class UserClientTest : public LocalGameTest {
protected:
    std::vector<std::string> HallArgs() const override {
        return {"--bots", "4", "--client", CTestServerProcess::BinDir() + "kelt-bot"};
    }
};

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(UserClientTest, ClosingTheUsersClientEndsEverything) {
    ASSERT_TRUE(WaitForDeals(3, 60));
    pid_t user = -1;
    for (pid_t pid : ChildrenNamed(hall_.Pid(), "kelt-bot")) {
        if (CommandLine(pid).find("|1001|") != std::string::npos) {
            user = pid;
        }
    }
    ASSERT_GT(user, 0);
    ASSERT_EQ(::kill(user, SIGTERM), 0);
    int code = -1;
    ASSERT_TRUE(hall_.Wait(20000, &code)) << "the hall goes when the user's client goes";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ChildrenNamed(hall_.Pid(), "kelt-bot").empty());
    // User 1001 was already known (100 points, 10000 silver): the hall kept his standing and
    // the deals added to it.
    UserRecord me;
    ASSERT_TRUE(store_.FindUser(1001, &me));
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store_.SumPointChanges(1001, &points, &silver));
    EXPECT_EQ(me.points, 100 + points);
    EXPECT_EQ(me.silver, 10000 + silver);
}

// The user's client says goodbye with its exit report: the hall ends at once, even though the
// client process is still there.
class ExitReportTest : public LocalGameTest {
protected:
    std::vector<std::string> HallArgs() const override {
        return {"--bots", "4", "--client", CTestServerProcess::BinDir() + "hall_link_probe"};
    }
    std::vector<std::string> HallEnvironment() const override {
        return {"KELT_PROBE_OUT=" + server_.Dir() + "probe.txt"};
    }
};

TEST_F(ExitReportTest, ReportEndsTheHallAndTheRosterHoldsTheTable) {
    int code = -1;
    ASSERT_TRUE(hall_.Wait(15000, &code)) << "the exit report ends the hall";
    EXPECT_EQ(code, 0);
    std::ifstream in(server_.Dir() + "probe.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "roster accepted players 2001 2002 2003 2004 1001");
}

}  // namespace
}  // namespace kelt::hall
