// Halls of computer players at the tables of one kelt-server, seated through its lobby.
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

#include "lobby/lobby_service.h"
#include "lobby_platform.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/unique_fd.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::hall {
namespace {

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

// Halls seated through a real kelt-lobby at the two tables of a real kelt-server.
class HallTablesTest : public ::testing::Test {
protected:
    void StartServer(bool randomSeats) {
        std::string error;
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        std::map<std::string, std::string> settings = {{"TurnSeconds", "20"},
                                                       {"ActDelaySeconds", "2"}};
        if (randomSeats) {
            settings["RandomSeats"] = "1";
        }
        ASSERT_TRUE(platform_.StartServer({1, "五人黑五", 2, settings}, &error)) << error;
        ASSERT_TRUE(test::Ok(store_.Open(platform_.Database())));
    }
    void TearDown() override {
        for (auto* hall : halls_) {
            if (hall->process.IsStarted() && hall->process.IsRunning()) {
                hall->process.Kill(SIGTERM);
                int code = -1;
                EXPECT_TRUE(hall->process.Wait(8000, &code));
                EXPECT_EQ(code, 0);
            }
        }
        EXPECT_EQ(platform_.StopServer(), 0);
    }

    // A hall of the local game's kind (its computer players and client come back when they
    // end) for the account at the chair.
    lobby::testing::CLobbyPlatform::Hall& StartHall(const std::string& account, int table,
                                                    int chair, std::vector<std::string> more) {
        std::vector<std::string> args = {"--table", std::to_string(table), "--chair",
                                         std::to_string(chair), "--local-game"};
        args.insert(args.end(), more.begin(), more.end());
        halls_.push_back(&platform_.StartHall(account, args));
        return *halls_.back();
    }
    // The user id the hall logged in as.
    static int32_t UserOf(const lobby::testing::CLobbyPlatform::Hall& hall) {
        for (int i = 0; i < 200 && hall.UserId() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return hall.UserId();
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

    lobby::testing::CLobbyPlatform platform_;
    std::vector<lobby::testing::CLobbyPlatform::Hall*> halls_;
    server::CUserStore store_;
};

TEST_F(HallTablesTest, InARandomSeatRoomPlayersMoveBetweenTablesAndEveryDealSettles) {
    StartServer(true);
    // Five players at table 1, one at table 2: after each deal six are ready for five chairs.
    auto& five = StartHall("甲方", 0, 0, {"--bots"});
    auto& one = StartHall("乙方", 1, 0, {});
    // Who sat at which table, deal by deal.
    std::map<int32_t, std::set<int32_t>> tablesOf;
    std::vector<server::DealRecord> deals;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end && five.process.IsRunning() &&
           one.process.IsRunning()) {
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
    ASSERT_GE(deals.size(), 8u) << "the room stalled\n" << five.Output() << one.Output();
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

// The player at chair 0 (a computer player in place of his window, started again whenever it
// ends) keeps ending as soon as it is started, until his hall gives up on him and ends: the
// lobby frees his chair, and the hall of the others at the table tells them that he left
// (delivery 6); they show it and close.
TEST_F(HallTablesTest, APlayerTheHallGivesUpOnEndsTheTableForTheOthers) {
    StartServer(false);
    auto& gone = StartHall("离开者", 0, 0, {"--restart-client"});
    // He sits first: the others' computer players would otherwise take his chair.
    const auto sitting = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gone.Output().find("seated at room 1 table 0 chair 0") == std::string::npos &&
           std::chrono::steady_clock::now() < sitting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto& others = StartHall("留下者", 0, 1, {"--bots"});
    const std::string mark = "|" + std::to_string(UserOf(gone)) + "|";
    ASSERT_NE(mark, "|0|") << gone.Output();
    // The table plays first: the others are there when he goes.
    const auto playing = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (store_.CountDeals() < 1 && std::chrono::steady_clock::now() < playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(store_.CountDeals(), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int code = -1;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
        for (const pid_t pid : ChildrenWithArgument(gone.process.Pid(), mark)) {
            ::kill(pid, SIGKILL);
        }
        ended = gone.process.Wait(50, &code);
    }
    ASSERT_TRUE(ended) << "the hall went on without the player";
    EXPECT_EQ(code, 1);
    // Each of the others ends the table's game: from the hall's word, or — when another of them
    // has already left for the gone player at the server — from the server's word that he left.
    const int32_t stayer = UserOf(others);
    std::vector<int32_t> users = {stayer};
    for (int32_t c = 2; c < 5; ++c) {
        users.push_back(lobby::CLobbyService::BotUserId(1, 0, c));
    }
    int toldByTheHall = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const int32_t user : users) {
        std::string log;
        bool fromHall = false;
        bool fromServer = false;
        while (!(fromHall || fromServer) && std::chrono::steady_clock::now() < deadline) {
            log = others.BotLog(user);
            // The name is the chair's in the roster: gone when the server had already dropped
            // the absent player from his seat after a deal.
            fromHall = log.find("wait: 离开者已经退出,游戏结束。") != std::string::npos ||
                       log.find("wait: 已经退出,游戏结束。") != std::string::npos;
            fromServer = log.find("box: 离开者 已经离开，游戏结束。") != std::string::npos ||
                         log.find("box: 离开者 已经强行退出，游戏结束。") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        toldByTheHall += fromHall ? 1 : 0;
        EXPECT_TRUE(fromHall || fromServer)
            << "user " << user << ":\n"
            << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    EXPECT_GT(toldByTheHall, 0);
}

}  // namespace
}  // namespace kelt::hall
