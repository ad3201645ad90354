// Halls of computer players at the tables of one kelt-server.
// A random-seat room with more players than one table holds: two halls seat six computer
// players at two tables, and the server draws each deal's five from all who are ready. Players
// change tables between deals; their models and the halls follow (a player that missed his
// move would have every request refused and his table would stall).
// A player who leaves the table for good: the hall tells the others (delivery 6), who end the
// table's game and close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/profile.h"
#include "platform/unique_fd.h"
#include "server/user_store.h"
#include "test_server_process.h"

namespace kelt::hall {
namespace {

using server::testing::CTestServerProcess;

// The text of a /proc file, empty when the process is gone meanwhile.
std::string ProcText(const std::string& path) {
    std::string text;
    const platform::CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    ssize_t n = 0;
    while (fd && (n = ::read(fd.Get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Children of parent whose command line holds the given text in one of its arguments.
std::vector<pid_t> ChildrenWithArgument(pid_t parent, const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = ProcText("/proc/" + name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent &&
            ProcText("/proc/" + name + "/cmdline").find(text) != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

class HallTablesTest : public ::testing::Test {
protected:
    void StartServer(bool randomSeats) {
        randomSeats_ = randomSeats;
        CTestServerProcess::Options options;
        options.tables = 2;
        options.turnSeconds = 20;
        options.actDelaySeconds = 2;
        if (randomSeats) {
            options.extra = {{"RandomSeats", "1"}};
        }
        std::string error;
        ASSERT_TRUE(server_.Start(options, &error)) << error;
        const std::string platformIni = server_.Dir() + "gchn.ini";
        platform::WritePrivateProfileString("SYSTEM", "HallKey", "00112233445566778899aabbccddeeff",
                                            platformIni);
        ::chmod(platformIni.c_str(), 0600);
        // The halls place their own players: the test server's users hold no chairs here.
        ASSERT_TRUE(store_.Open(server_.Database(), &error)) << error;
        for (int t = 0; t < 2; ++t) {
            for (int c = 0; c < 5; ++c) {
                ASSERT_TRUE(store_.RemoveSeatTicket(CTestServerProcess::UserAt(t, c)));
            }
        }
    }
    void TearDown() override {
        for (auto& hall : halls_) {
            if (hall.IsStarted() && hall.IsRunning()) {
                hall.Kill(SIGTERM);
                int code = -1;
                EXPECT_TRUE(hall.Wait(8000, &code));
                EXPECT_EQ(code, 0);
            }
        }
        EXPECT_EQ(server_.Stop(), 0);
    }

    void StartHall(platform::CProcess& hall, int table, int botBase, int bots,
                   std::vector<std::string> environment = {}) {
        const std::string ini = server_.Dir() + "hall" + std::to_string(table) + ".ini";
        using platform::WritePrivateProfileString;
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"Database", server_.Database()},
                 {"ServerPort", std::to_string(server_.Port())},
                 {"WebRoot", CTestServerProcess::BinDir() + "web"},
                 {"ProgramDir", CTestServerProcess::BinDir()},
                 {"BotDelayMs", "0"},
                 {"RandomSeats", randomSeats_ ? "1" : "0"},
                 {"TableNo", std::to_string(table)},
                 {"BotUserBase", std::to_string(botBase)}}) {
            WritePrivateProfileString("HALL", key, value, ini);
        }
        platform::ProcessOptions po;
        po.environment = {"KELT_SYSTEM_DIR=" + server_.Dir(),
                          "KELT_TEMP_DIR=" + server_.Dir() + "temp/",
                          "KELT_EXE_DIR=" + CTestServerProcess::BinDir(), "KELT_BOT_DELAY_MS=0"};
        po.environment.insert(po.environment.end(), environment.begin(), environment.end());
        po.quietOutput = true;
        std::string error;
        ASSERT_TRUE(hall.Start(CTestServerProcess::BinDir() + "kelt-hall",
                               {"--settings", ini, "--bots", std::to_string(bots), "--no-client"},
                               po, &error))
            << error;
    }

    // The settled deals of both tables.
    std::vector<server::DealRecord> Deals() {
        std::vector<server::DealRecord> all;
        for (int t = 0; t < 2; ++t) {
            std::vector<server::DealRecord> deals;
            if (store_.TableDeals(1, t, &deals)) {
                all.insert(all.end(), deals.begin(), deals.end());
            }
        }
        return all;
    }

    CTestServerProcess server_;
    bool randomSeats_ = false;
    std::array<platform::CProcess, 2> halls_;
    server::CUserStore store_;
};

TEST_F(HallTablesTest, InARandomSeatRoomPlayersMoveBetweenTablesAndEveryDealSettles) {
    StartServer(true);
    // Five players at table 1, one at table 2: after each deal six are ready for five chairs.
    StartHall(halls_[0], 0, 2001, 5);
    StartHall(halls_[1], 1, 3001, 1);
    // Who sat at which table, deal by deal.
    std::map<int32_t, std::set<int32_t>> tablesOf;
    std::vector<server::DealRecord> deals;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end && halls_[0].IsRunning() &&
           halls_[1].IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        deals = Deals();
        tablesOf.clear();
        for (const auto& d : deals) {
            for (const int32_t user : d.users) {
                tablesOf[user].insert(d.table_no);
            }
        }
        const bool moved = std::any_of(tablesOf.begin(), tablesOf.end(),
                                       [](const auto& entry) { return entry.second.size() > 1; });
        if (moved && deals.size() >= 8) {
            break;
        }
    }
    ASSERT_GE(deals.size(), 8u) << "the room stalled";
    EXPECT_EQ(tablesOf.size(), 6u) << "every player was drawn into some deal";
    int movers = 0;
    for (const auto& [user, tables] : tablesOf) {
        movers += tables.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(movers, 0) << "nobody ever changed tables";
    for (const auto& d : deals) {
        int32_t sum = 0;
        std::set<int32_t> users(d.users.begin(), d.users.end());
        for (const int32_t units : d.units) {
            sum += units;
        }
        EXPECT_EQ(sum, 0) << "deal " << d.deal_id;
        EXPECT_EQ(users.size(), 5u) << "deal " << d.deal_id << " seated someone twice";
    }
    // A player's ticket is where the server last seated him: a player started again goes there.
    for (const auto& [user, tables] : tablesOf) {
        server::SeatTicket ticket;
        ASSERT_TRUE(store_.FindSeatTicket(user, &ticket)) << user;
        EXPECT_TRUE(tables.count(ticket.table_no) == 1) << user;
    }
}

// The computer player at chair 0 keeps ending as soon as it is started, until the hall gives up
// on him: the hall tells the others at his table that he left, they show it and close, and the
// hall ends with an error instead of running on without him.
TEST_F(HallTablesTest, APlayerTheHallGivesUpOnEndsTheTableForTheOthers) {
    StartServer(false);
    const std::filesystem::path logs = server_.Dir() + "logs";
    std::filesystem::create_directories(logs);
    StartHall(halls_[0], 0, 2001, 5, {"KELT_BOT_LOG=" + logs.string() + "/"});
    platform::CProcess& hall = halls_[0];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int code = -1;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
        for (const pid_t pid : ChildrenWithArgument(hall.Pid(), "|2001|")) {
            ::kill(pid, SIGKILL);
        }
        ended = hall.Wait(50, &code);
    }
    ASSERT_TRUE(ended) << "the hall went on without the player";
    EXPECT_EQ(code, 1);
    // Each of the others ends the table's game: from the hall's word, or — when another of them
    // has already left for the gone player at the server — from the server's word that he left.
    int toldByTheHall = 0;
    for (int user = 2002; user <= 2005; ++user) {
        std::ifstream in(logs / ("bot-" + std::to_string(user) + ".log"));
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        // The name is the chair's in the roster: gone when the server had already dropped
        // the absent player from his seat after a deal.
        const bool fromHall = log.find("wait: 电脑甲已经退出,游戏结束。") != std::string::npos ||
                              log.find("wait: 已经退出,游戏结束。") != std::string::npos;
        const bool fromServer =
            log.find("box: 电脑甲 已经离开，游戏结束。") != std::string::npos ||
            log.find("box: 电脑甲 已经强行退出，游戏结束。") != std::string::npos;
        toldByTheHall += fromHall ? 1 : 0;
        EXPECT_TRUE(fromHall || fromServer)
            << "user " << user << ":\n"
            << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    EXPECT_GT(toldByTheHall, 0);
}

}  // namespace
}  // namespace kelt::hall
