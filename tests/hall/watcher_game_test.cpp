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

#include "platform/process.h"
#include "test_server_process.h"

namespace kelt::hall {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(LocalGameWatcher, TheWatcherAsksThePlayerAllowsAndTheCardsAreShown) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kelt-watcher-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "run");
    std::filesystem::create_directories(home / "logs");
    ::chmod((home / "run").c_str(), 0700);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{home};

    platform::ProcessOptions options;
    options.quietOutput = true;
    options.environment = {"XDG_DATA_HOME=" + (home / "data").string(),
                           "XDG_RUNTIME_DIR=" + (home / "run").string(),
                           "KELT_SYSTEM_DIR=" + (home / "system").string() + "/",
                           "KELT_BOT_DELAY_MS=0", "KELT_BOT_LOG=" + (home / "logs").string() + "/"};
    platform::CProcess local;
    std::string error;
    ASSERT_TRUE(local.Start(server::testing::CTestServerProcess::BinDir() + "kelt-local",
                            {"--no-client", "--with-watcher"}, options, &error))
        << error;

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

}  // namespace
}  // namespace kelt::hall
