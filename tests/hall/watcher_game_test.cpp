// kelt-local with a computer watcher: in a real game the watcher asks to see a player's
// cards, the player allows it, the watcher is shown them, and every deal ends by showing the
// largest hand left. The bots' decision logs tell what each of them saw and did.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "test_server_process.h"

namespace kelt::hall {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// kelt-local in a folder of its own; the computer players log their decisions in home/logs.
class LocalGameWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        home_ =
            std::filesystem::temp_directory_path() / ("kelt-watcher-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::create_directories(home_ / "logs");
        ::chmod((home_ / "run").c_str(), 0700);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    bool StartLocal(const std::vector<std::string>& args, std::string* error) {
        // A server port of its own: other tests take the default one on purpose.
        const auto dataDir = home_ / "data" / "kelt";
        std::filesystem::create_directories(dataDir);
        platform::WritePrivateProfileString("SERVER", "Port",
                                            std::to_string(platform::FreeLoopbackPort()),
                                            (dataDir / "server.ini").string());
        platform::ProcessOptions options;
        options.quietOutput = true;
        options.environment = {"XDG_DATA_HOME=" + (home_ / "data").string(),
                               "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                               "KELT_SYSTEM_DIR=" + (home_ / "system").string() + "/",
                               "KELT_BOT_DELAY_MS=0",
                               "KELT_BOT_LOG=" + (home_ / "logs").string() + "/"};
        return local_.Start(server::testing::CTestServerProcess::BinDir() + "kelt-local", args,
                            options, error);
    }

    void ExpectTheWatcherSeesTheCards(std::vector<std::string> args);

    std::filesystem::path home_;
    platform::CProcess local_;
};

// The watcher asks to see a player's cards, the player allows it and the cards are shown.
void LocalGameWatcher::ExpectTheWatcherSeesTheCards(std::vector<std::string> args) {
    const std::filesystem::path& home = home_;
    platform::CProcess& local = local_;
    std::string error;
    args.insert(args.end(), {"--no-client", "--with-watcher"});
    ASSERT_TRUE(StartLocal(args, &error)) << error;

    // The watcher (user 2101) watches chair 0, the first computer player (user 2001).
    const auto watcherLog = home / "logs" / "bot-2101.log";
    const auto playerLog = home / "logs" / "bot-2001.log";
    const std::string lookCards = "notify: 221200";  // the cards, to the watcher
    const std::string handShown = "notify: 221175";  // the largest hand left, to the table
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < end && local.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string watcher = ReadFile(watcherLog);
        const std::string player = ReadFile(playerLog);
        seen = watcher.find("decided: ask to look, sent") != std::string::npos &&
               watcher.find(lookCards) != std::string::npos &&
               watcher.find(handShown) != std::string::npos &&
               player.find("decided: look request of 2101 allowed") != std::string::npos &&
               player.find(handShown) != std::string::npos;
    }
    local.Kill(SIGTERM);
    int code = -1;
    EXPECT_TRUE(local.Wait(15000, &code));
    ASSERT_TRUE(seen) << "watcher:\n"
                      << ReadFile(watcherLog).substr(0, 4000) << "\nplayer:\n"
                      << ReadFile(playerLog).substr(0, 2000);
    EXPECT_EQ(code, 0);
    // The watcher waited for the player to reach the table instead of being turned away.
    EXPECT_EQ(ReadFile(watcherLog).find("请稍候再旁观"), std::string::npos);
}

TEST_F(LocalGameWatcher, TheWatcherAsksThePlayerAllowsAndTheCardsAreShown) {
    ExpectTheWatcherSeesTheCards({});
}

// The same with the room's link in TLS: the watcher's connection takes the players' path.
TEST_F(LocalGameWatcher, TheWatcherSeesTheCardsOverTheRoomsTls) {
    ExpectTheWatcherSeesTheCards({"--room-tls"});
}

// The user watching the computer players (--watch, a computer player as his window): his
// client goes to the table once the watched player is there and sees the deals end.
TEST_F(LocalGameWatcher, TheUserWatchingSeesTheDeals) {
    std::string error;
    ASSERT_TRUE(StartLocal(
        {"--watch", "--client", server::testing::CTestServerProcess::BinDir() + "kelt-bot"},
        &error))
        << error;
    const auto userLog = home_ / "logs" / "bot-1001.log";
    const std::string handShown = "notify: 221175";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t deals = 0;
    while (deals < 2 && std::chrono::steady_clock::now() < end && local_.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string log = ReadFile(userLog);
        deals = 0;
        for (size_t at = log.find(handShown); at != std::string::npos;
             at = log.find(handShown, at + 1)) {
            ++deals;
        }
    }
    EXPECT_TRUE(local_.IsRunning()) << "the game ended";
    local_.Kill(SIGTERM);
    int code = -1;
    EXPECT_TRUE(local_.Wait(15000, &code));
    const std::string log = ReadFile(userLog);
    EXPECT_GE(deals, 2u) << log.substr(0, 4000);
    EXPECT_EQ(log.find("请稍候再旁观"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kelt::hall
