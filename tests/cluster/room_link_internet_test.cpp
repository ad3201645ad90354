// The players' link to the room over an internet-like line: 150 ms ± 40 ms round trip with 1 %
// loss (the players' namespace behind a delay line), the room's TLS on. Whole deals finish; the
// turn clock a player sees starts when the room's notification reaches him, so it lags the
// room's by the time the room's bytes take to arrive, which packet sockets on both ends of the
// line measure for every segment (printed rather than checked: it is a figure of the line); and a
// 10 s outage in the middle of a deal ends with every player still at the table on the connection
// he had. The figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lobby_platform.h"
#include "net_namespaces.h"
#include "packet_capture.h"
#include "protocol/codes.h"

namespace kelt::cluster {
namespace {

using lobby::testing::CLobbyPlatform;
using Clock = std::chrono::steady_clock;
using lobby::testing::Occurrences;
using lobby::testing::WaitUntil;

struct Delays {
    std::vector<double> ms;  // of every segment the room sent outside the outage
    double Percentile(double p) const {
        if (ms.empty()) {
            return 0;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
    }
};

// For each segment the room sent (first sight in its namespace), the first sight of its last
// byte in the players' namespace. Segments first sent within the skipped span are left out.
Delays Delivery(const CPacketCapture& room, const CPacketCapture& players,
                Clock::time_point skipFrom, Clock::time_point skipTo) {
    Delays d;
    const auto sent = room.FromServerSeen();
    const auto got = players.FromServerSeen();
    for (const auto& [port, segments] : sent) {
        const auto there = got.find(port);
        if (there == got.end()) {
            continue;
        }
        for (const CPacketCapture::Seen& s : segments) {
            if (s.at >= skipFrom && s.at <= skipTo) {
                continue;
            }
            const uint32_t last = s.offset + static_cast<uint32_t>(s.size) - 1;
            std::optional<Clock::time_point> arrived;
            for (const CPacketCapture::Seen& g : there->second) {
                if (g.offset <= last && last < g.offset + g.size && (!arrived || g.at < *arrived)) {
                    arrived = g.at;
                }
            }
            if (arrived) {
                d.ms.push_back(std::chrono::duration<double, std::milli>(*arrived - s.at).count());
            }
        }
    }
    return d;
}

class RoomLinkInternet : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = CNetNamespaces::ShapingMissing();
        if (!why.empty()) {
            GTEST_SKIP() << "skipped: " << why;
        }
    }
    // The lobby, the room and the players each in a namespace of their own, the players' link
    // shaped, the lobby and the room running.
    void StartOver(const SLinkShape& playersLink) {
        ASSERT_TRUE(net_.Create({"lobby", "room", "players"}, &error_)) << error_;
        ASSERT_TRUE(net_.Shape("players", playersLink, &error_)) << error_;
        platform_.PlaceLobby({net_.Exec("lobby"), net_.Address("lobby")});
        platform_.PlaceServer(1, {net_.Exec("room"), net_.Address("room")});
        platform_.PlaceHalls({net_.Exec("players"), net_.Address("players")});
        ASSERT_TRUE(platform_.StartLobby(&error_)) << error_;
        ASSERT_TRUE(platform_.StartServer({1, "房间", 1, {{"DecisionMs", "1000"}}}, &error_))
            << error_;
    }

    CNetNamespaces net_;  // outlives the platform, whose processes run inside
    CLobbyPlatform platform_;
    std::string error_;
};

TEST_F(RoomLinkInternet, DealsFinishTheClockFollowsAndATenSecondOutageKeepsTheTable) {
    ASSERT_NO_FATAL_FAILURE(StartOver({75, 20, 1.0}));
    const std::string room = net_.Address("room");
    const uint16_t port = static_cast<uint16_t>(platform_.ServerPort(1));
    CPacketCapture atRoom;
    CPacketCapture atPlayers;
    ASSERT_TRUE(atRoom.Start(net_.Path("room"), room, port, &error_)) << error_;
    ASSERT_TRUE(atPlayers.Start(net_.Path("players"), room, port, &error_)) << error_;

    CLobbyPlatform::Hall& hall = platform_.StartHall("traveller", {"--room", "1", "--bots"});
    const auto settled = [&] {
        const int32_t user = hall.UserId();
        return user == 0 ? 0 : Occurrences(hall.BotLog(user), "table: result");
    };
    const auto began = [&] {
        const int32_t user = hall.UserId();
        return user == 0 ? 0
                         : Occurrences(hall.BotLog(user),
                                       "notify: " + std::to_string(protocol::GN_GAME_START));
    };
    const auto start = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return settled() >= 1; }, 90)) << hall.Output();
    const double firstDealsS = std::chrono::duration<double>(Clock::now() - start).count();

    // The next deal begins; a second into it the line goes dark for 10 s.
    const int before = settled();
    ASSERT_TRUE(WaitUntil([&] { return began() > before; }, 30));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto outageFrom = Clock::now();
    ASSERT_TRUE(net_.SetLoss("players", 100, &error_)) << error_;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_TRUE(net_.SetLoss("players", 1.0, &error_)) << error_;
    const auto outageTo = Clock::now();
    // Back: the deal that was running ends.
    const bool onAgain = WaitUntil([&] { return settled() >= before + 1; }, 90);
    const double backS = std::chrono::duration<double>(Clock::now() - outageTo).count();
    atRoom.Stop();
    atPlayers.Stop();

    // What was on its way when the line went dark arrives after it, and counts as the outage's.
    const Delays delays =
        Delivery(atRoom, atPlayers, outageFrom - std::chrono::seconds(1), outageTo);
    std::printf(
        "room link at 150+-40 ms, 1%% loss: %d deals settled (the first in %.1f s); after a 10 s "
        "outage %s %.1f s later; the room's bytes reached the players in %.0f ms median, %.0f ms "
        "p99, %.0f ms at most (%zu segments outside the outage)\n",
        settled(), firstDealsS,
        onAgain ? "the deal it broke into settled" : "NOT the deal it broke into settled", backS,
        delays.Percentile(0.5), delays.Percentile(0.99),
        delays.ms.empty() ? 0 : *std::max_element(delays.ms.begin(), delays.ms.end()),
        delays.ms.size());
    EXPECT_TRUE(onAgain) << hall.Output();
    EXPECT_TRUE(hall.process.IsRunning()) << hall.Output();
    EXPECT_GT(delays.ms.size(), 100u) << "the room's segments were seen at both ends";
    // Every player stayed at the table on his first connection: none was told it was lost,
    // none was started again.
    for (const auto& entry : std::filesystem::directory_iterator(hall.dir + "bots")) {
        const std::string log = kelt::test::TempFolder::Read(entry.path().string());
        EXPECT_EQ(log.find("断"), std::string::npos) << entry.path() << "\n" << log.substr(0, 2000);
        EXPECT_EQ(Occurrences(log, " server "), 1) << "started once: " << entry.path();
    }
}

// Over a long link each write of the room to a player is followed, some 10 ms later, by a small
// notice he ignores, so that a lost write is found by TCP from that notice's acknowledgement
// within about a round trip instead of by its retransmission timer.
TEST_F(RoomLinkInternet, EachWriteOverALongLinkIsFollowedByALossProbe) {
    ASSERT_NO_FATAL_FAILURE(StartOver({75, 0, 0}));
    CPacketCapture atRoom;
    ASSERT_TRUE(atRoom.Start(net_.Path("room"), net_.Address("room"),
                             static_cast<uint16_t>(platform_.ServerPort(1)), &error_))
        << error_;
    CLobbyPlatform::Hall& hall = platform_.StartHall("traveller", {"--room", "1", "--bots"});
    const auto played = [&] {
        const int32_t user = hall.UserId();
        return user == 0 ? 0 : Occurrences(hall.BotLog(user), "notify: ");
    };
    ASSERT_TRUE(WaitUntil([&] { return played() >= 30; }, 90)) << hall.Output();
    atRoom.Stop();

    // A write's last segment is one with nothing after it for 9 ms; the probe is the next one,
    // at most 40 ms later, and is itself such a last segment with nothing after it soon.
    int ends = 0;
    int probed = 0;
    for (const auto& [port, segments] : atRoom.FromServerSeen()) {
        for (size_t i = 0; i < segments.size(); ++i) {
            const auto gap = i + 1 < segments.size() ? segments[i + 1].at - segments[i].at
                                                     : std::chrono::steady_clock::duration::max();
            if (gap < std::chrono::milliseconds(9)) {
                continue;
            }
            ++ends;
            probed += gap <= std::chrono::milliseconds(40) ? 1 : 0;
        }
    }
    std::printf("%d writes' ends, %d of them followed by a probe\n", ends, probed);
    ASSERT_GT(ends, 40);
    // Every write but a probe has one: about half of all ends; with none, players at human
    // pace leave seconds between writes.
    EXPECT_GE(probed * 100, ends * 35);
}

}  // namespace
}  // namespace kelt::cluster
