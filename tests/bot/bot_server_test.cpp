// Five kelt-bot processes at one table of the real kelt-server (started by kelt-local, with
// kelt-hall seating them): whole deals are played, and every player saw the same moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/temp_folder.h"

namespace kelt::bot {
namespace {

namespace fs = std::filesystem;

// The deals one player's decision log records, each as its list of moves ("play <chair>
// <codes>" or "pass <chair>"); only deals that reached their result.
std::vector<std::vector<std::string>> DealsOf(const fs::path& log) {
    // A player logs its own moves in another form, without a chair. The chair from the seat line
    // fills the gap: in chair 2, an own play of cards 5,6 becomes "play 2 5,6", the same text that
    // the other four logs give for it.
    static const std::regex kSeat(R"(user \d+ table \d+ chair (\d+))");
    static const std::regex kPlay(R"(table: play chair=(\d+) left=\d+ cards=([\d,]*))");
    // Only own plays logged with result=1 count as moves.
    static const std::regex kOwnPlay(R"(table: own-play result=1 lead=\d cards=([\d,]*))");
    static const std::regex kPass(R"(table: pass chair=(\d+))");
    std::vector<std::vector<std::string>> deals;
    std::vector<std::string> current;
    bool inDeal = false;
    // Replaced by the number from the seat line, which has to come before the player's own moves.
    std::string chair = "?";
    std::ifstream in(log);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, kSeat)) {
            chair = m[1];
            inDeal = false;  // a new process: an unfinished deal is dropped
        } else if (line.find("table: deal banker") != std::string::npos) {
            // Starting afresh also discards the moves of a deal that never reached its result.
            current.clear();
            inDeal = true;
        } else if (!inDeal) {
            // The seat and deal lines are tested above this branch because they must be recognised
            // outside a deal as well. Any other line out there belongs to no list.
            continue;
        } else if (std::regex_search(line, m, kPlay)) {
            current.push_back("play " + std::string(m[1]) + " " + std::string(m[2]));
        } else if (std::regex_search(line, m, kOwnPlay)) {
            current.push_back("play " + chair + " " + std::string(m[1]));
        } else if (std::regex_search(line, m, kPass)) {
            current.push_back("pass " + std::string(m[1]));
        } else if (line.find("table: own-pass value=1") != std::string::npos) {
            current.push_back("pass " + chair);
        } else if (line.find("table: result") != std::string::npos) {
            // Only here is a deal kept, so one cut off by the end of the log is left out.
            deals.push_back(current);
            inDeal = false;
        }
    }
    return deals;
}

TEST(BotAgainstGameServer, FivePlayersSeeTheSameWholeDeals) {
    const std::string binDir = platform::DirectoryOf(platform::GetOwnProgramPath());
    if (!fs::exists(binDir + "kelt-local") || !fs::exists(binDir + "kelt-server") ||
        !fs::exists(binDir + "kelt-hall")) {
        GTEST_SKIP() << "kelt-local, kelt-server or kelt-hall is not built";
    }
    const test::TempFolder folder;
    const fs::path dir = folder.Dir();
    fs::create_directories(dir / "logs");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);

    platform::ProcessOptions options;
    options.environment = {"XDG_DATA_HOME=" + (dir / "data").string(),
                           "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                           "KELT_SYSTEM_DIR=" + (dir / "system").string() + "/",
                           "KELT_BOT_LOG=" + (dir / "logs").string() + "/", "KELT_BOT_DELAY_MS=0"};
    options.quietOutput = true;
    platform::CProcess local;
    std::string error;
    ASSERT_TRUE(local.Start(binDir + "kelt-local", {"--no-client"}, options, &error)) << error;
    std::this_thread::sleep_for(std::chrono::seconds(6));
    local.Kill(SIGTERM);
    if (!local.Wait(15000)) {
        local.Kill(SIGKILL);
        local.Wait(2000);
    }

    std::vector<std::vector<std::vector<std::string>>> players;
    int planned = 0;
    for (const auto& entry : fs::directory_iterator(dir / "logs")) {
        players.push_back(DealsOf(entry.path()));
        // kelt-local's computer players are 中级: each move comes from the level's own picture
        // of the deal, kept from the table's events, never from auto-play for a lost picture.
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            planned += line.find("plan: 中级 ") != std::string::npos ? 1 : 0;
            EXPECT_EQ(line.find("(view lost)"), std::string::npos) << entry.path() << ": " << line;
        }
    }
    EXPECT_GT(planned, 20) << "the moves were planned at the level";
    ASSERT_EQ(players.size(), 5u);
    std::size_t deals = players[0].size();
    for (const auto& p : players) deals = std::min(deals, p.size());
    std::printf("five players, %zu whole deals compared\n", deals);
    ASSERT_GE(deals, 2u);
    for (std::size_t d = 0; d < deals; ++d) {
        EXPECT_FALSE(players[0][d].empty());
        for (std::size_t p = 1; p < players.size(); ++p) {
            EXPECT_EQ(players[p][d], players[0][d]) << "deal " << d << ", player " << p;
        }
    }
}

}  // namespace
}  // namespace kelt::bot
