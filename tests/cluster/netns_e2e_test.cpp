// A lobby, three game servers and PostgreSQL each in a network namespace of its own, on one
// bridge, with the players' halls in another: computer players sit down through the lobby in
// every room and play 200 deals into the one store. And a lobby whose machine leaves the
// network, closing nothing, is noticed by its server and by a seated hall within their
// keepalive settings.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "lobby_platform.h"
#include "net_namespaces.h"
#include "pg/pg_cluster.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::cluster {
namespace {

using lobby::testing::CLobbyPlatform;

constexpr int kRooms = 3;
constexpr long long kDeals = 200;

TEST(NetnsClusterE2E, ThreeServersOnOneBridgePlayTwoHundredDealsIntoOneStore) {
    std::string why = testing::CPgCluster::Missing();
    if (why.empty()) {
        why = CNetNamespaces::Missing();
    }
    if (!why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    const auto begin = std::chrono::steady_clock::now();
    // Declared first, gone last: the programs inside end before their namespaces do.
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"db", "lobby", "room1", "room2", "room3", "players"}, &error)) << error;
    testing::CPgCluster pg;
    pg.SetCommandPrefix(net.Exec("db"));
    pg.SetListenAddress(net.Address("db"));
    ASSERT_TRUE(pg.StartWithDatabase("kelt", &error)) << error;

    CLobbyPlatform platform;
    platform.UseDatabase(pg.Url("kelt"));  // over the bridge
    platform.PlaceLobby({net.Exec("lobby"), net.Address("lobby")});
    platform.PlaceHalls({net.Exec("players"), net.Address("players")});
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    for (int32_t room = 1; room <= kRooms; ++room) {
        const std::string member = "room" + std::to_string(room);
        platform.PlaceServer(room, {net.Exec(member), net.Address(member)});
        ASSERT_TRUE(platform.StartServer({room, "房间" + std::to_string(room), 1, {}}, &error))
            << error;
    }
    std::vector<CLobbyPlatform::Hall*> halls;
    for (int32_t room = 1; room <= kRooms; ++room) {
        halls.push_back(&platform.StartHall("player" + std::to_string(room),
                                            {"--room", std::to_string(room), "--bots"}));
    }

    // Halls that sit down before their room reached the lobby are refused and end: those sit
    // down again.
    server::CUserStore store;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    long long deals = 0;
    while (deals < kDeals && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (size_t i = 0; i < halls.size(); ++i) {
            if (!halls[i]->process.IsRunning()) {
                halls[i] = &platform.StartHall(halls[i]->account,
                                               {"--room", std::to_string(i + 1), "--bots"});
            }
        }
        const testing::StoreAudit audit = testing::AuditStore(pg.SocketUrl("kelt"));
        deals = audit.ok ? audit.deals : deals;
    }
    ASSERT_GE(deals, kDeals) << "settled in time";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (int32_t room = 1; room <= kRooms; ++room) {
        EXPECT_EQ(platform.StopServer(room), 0);
    }

    const testing::StoreAudit audit = testing::AuditStore(pg.SocketUrl("kelt"));
    ASSERT_TRUE(audit.ok) << audit.error;
    EXPECT_GE(audit.deals, kDeals);
    EXPECT_EQ(audit.unbalancedDeals, 0);
    EXPECT_EQ(audit.usersOffTheirDeals, 0) << "of " << audit.users << " users";
    // Every room's table played: its player's deals are in the store.
    ASSERT_TRUE(test::Ok(store.Open(pg.SocketUrl("kelt"))));
    for (size_t i = 0; i < halls.size(); ++i) {
        server::DealRecord latest;
        int32_t count = 0;
        EXPECT_TRUE(store.UserDeal(halls[i]->UserId(), 0, &latest, &count) && count > 0)
            << "room " << i + 1 << ": " << halls[i]->Output();
    }
    std::printf("netns cluster: %lld deals in %.1f s\n", audit.deals, seconds);
}

TEST(NetnsKeepaliveE2E, AServerAndAHallNoticeALobbyGoneFromTheNetwork) {
    if (const std::string why = CNetNamespaces::Missing(); !why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"lobby", "room", "players"}, &error)) << error;
    CLobbyPlatform platform;
    platform.PlaceLobby({net.Exec("lobby"), net.Address("lobby")});
    platform.PlaceServer(1, {net.Exec("room"), net.Address("room")});
    platform.PlaceHalls({net.Exec("players"), net.Address("players")});
    // Silence of 1 + 1 * 2 seconds ends a connection.
    platform.SetServerLobbySetting("KeepIdleSeconds", "1");
    platform.SetServerLobbySetting("KeepIntervalSeconds", "1");
    platform.SetServerLobbySetting("KeepCount", "2");
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {}}, &error)) << error;
    CLobbyPlatform::Hall& hall =
        platform.StartHall("keepalive", {"--bots", "--keepalive", "1,1,2"});
    const auto waitFor = [](const std::function<bool()>& condition, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return hall.Output().find("seated at") != std::string::npos; }, 30))
        << hall.Output();
    const auto serverLog = [&] {
        std::ifstream in(platform.Dir() + "server-1.ini.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    ASSERT_EQ(serverLog().find("dialling again"), std::string::npos) << serverLog();

    ASSERT_TRUE(net.Cut("lobby", &error)) << error;
    EXPECT_TRUE(
        waitFor([&] { return serverLog().find("dialling again") != std::string::npos; }, 15))
        << "the server never noticed: " << serverLog();
    EXPECT_TRUE(
        waitFor([&] { return hall.Output().find("connecting again") != std::string::npos; }, 15))
        << "the hall never noticed: " << hall.Output();
}

// The computer players a hall asks for sit down while its client starts, and over a slow link
// they are placed only after the client asked the hall for its table: the hall hands the
// client the table once they are placed, so that the client knows them by name even when they
// enter the server before it does.
TEST(NetnsHallE2E, AClientsRosterHoldsTheComputerPlayersItsHallAskedFor) {
    const std::string why = CNetNamespaces::ShapingMissing();
    if (!why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"lobby", "players"}, &error)) << error;
    ASSERT_TRUE(net.Shape("players", {.delayMs = 60}, &error)) << error;
    CLobbyPlatform platform;
    platform.PlaceLobby({net.Exec("lobby"), net.Address("lobby")});
    platform.PlaceServer(1, {net.Exec("lobby"), net.Address("lobby")});
    platform.PlaceHalls({net.Exec("players"), net.Address("players")});
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {}}, &error)) << error;
    // The probe asks for the table at once and writes the chairs' users it was handed.
    const std::string probe = platform.Dir() + "probe.txt";
    ::setenv("KELT_PROBE_OUT", probe.c_str(), 1);
    CLobbyPlatform::Hall& hall = platform.StartHall(
        "namer", {"--bots", "--client", CLobbyPlatform::BinDir() + "hall_link_probe"});
    ::unsetenv("KELT_PROBE_OUT");
    std::string found;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (found.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(probe);
        std::stringstream text;
        text << in.rdbuf();
        found = text.str();
    }
    const size_t players = found.find("roster accepted players ");
    ASSERT_NE(players, std::string::npos) << found << hall.Output();
    std::istringstream chairs(found.substr(players + 24));
    int seated = 0;
    for (int32_t user = 0; chairs >> user;) {
        seated += user != 0 ? 1 : 0;
    }
    EXPECT_EQ(seated, 5) << found << hall.Output();
}

}  // namespace
}  // namespace kelt::cluster
