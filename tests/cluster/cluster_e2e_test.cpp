// One lobby, several kelt-servers (a room each) and one PostgreSQL, all real processes on
// loopback: computer players sit down through the lobby in every room while servers die and
// come back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "lobby/lobby_service.h"
#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "pg/pg_cluster.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::cluster {
namespace {

using lobby::testing::CLobbyPlatform;
using lobby::testing::CTestLobbyClient;

bool WaitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The results a kelt-bot was shown (from its log): how many, and its own chair's points.
struct Told {
    int deals = 0;
    int64_t points = 0;
    int voided = 0;
};
Told ResultsTold(const std::string& log) {
    Told told;
    const size_t seat = log.find(" chair ");
    if (seat == std::string::npos) {
        return told;
    }
    const int chair = std::atoi(log.c_str() + seat + 7);
    for (size_t at = log.find("table: result "); at != std::string::npos;
         at = log.find("table: result ", at + 1)) {
        const size_t list = log.find("points=", at);
        if (list == std::string::npos) {
            break;
        }
        const char* p = log.c_str() + list + 7;
        for (int c = 0; c < chair; ++c) {
            p = std::strchr(p, ',') + 1;
        }
        told.points += std::atoll(p);
        ++told.deals;
    }
    // A voided deal is shown with every change at zero: it counts as no deal.
    for (size_t at = log.find("本局作废"); at != std::string::npos;
         at = log.find("本局作废", at + 1)) {
        --told.deals;
        ++told.voided;
    }
    return told;
}

class ClusterE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testing::CPgCluster::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << "no PostgreSQL: " << missing;
        }
        std::string error;
        ASSERT_TRUE(pg_.StartWithDatabase("kelt", &error)) << error;
        platform_.UseDatabase(pg_.Url("kelt"));
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        ASSERT_TRUE(test::Ok(store_.Open(pg_.Url("kelt"))));
    }

    bool StartRoom(int32_t roomId, std::string* error) {
        return platform_.StartServer({roomId, "房间" + std::to_string(roomId), 1, {}}, error);
    }

    // The rooms the lobby lists now.
    std::set<int32_t> Rooms() {
        if (!probe_) {
            probe_ =
                std::make_unique<CTestLobbyClient>(platform_.LobbyPort(), platform_.Fingerprint());
            std::string why;
            if (!probe_->Connect(&why) || probe_->Register("probe", "pw-of-probe") != 0) {
                probe_.reset();
                return {};
            }
        }
        lobby::wire::Envelope e;
        e.mutable_list_rooms();
        const auto answer = probe_->ReplyTo(probe_->Send(e));
        std::set<int32_t> ids;
        if (answer && answer->has_room_list()) {
            for (const auto& r : answer->room_list().rooms()) {
                ids.insert(r.room_id());
            }
        }
        return ids;
    }

    // Deals the store holds for the user.
    int32_t Stored(int32_t userId) {
        server::DealRecord latest;
        int32_t count = 0;
        return store_.UserDeal(userId, 0, &latest, &count) ? count : 0;
    }

    // A hall in the room with computer players at the other chairs of its table.
    CLobbyPlatform::Hall& SeatWithBots(const std::string& account, int32_t roomId) {
        auto& hall = platform_.StartHall(account, {"--room", std::to_string(roomId), "--bots"});
        WaitUntil([&] { return hall.UserId() != 0 || !hall.process.IsRunning(); }, 20);
        return hall;
    }

    static std::vector<int32_t> TablePlayers(int32_t roomId, int32_t userId) {
        std::vector<int32_t> ids = {userId};
        for (int c = 1; c < 5; ++c) {
            ids.push_back(lobby::CLobbyService::BotUserId(roomId, 0, c));
        }
        return ids;
    }

    void ExpectStoreConsistent(const char* when) {
        const testing::StoreAudit audit = testing::AuditStore(pg_.Url("kelt"));
        ASSERT_TRUE(audit.ok) << audit.error;
        EXPECT_GT(audit.deals, 0) << when;
        EXPECT_EQ(audit.unbalancedDeals, 0) << when;
        EXPECT_EQ(audit.usersOffTheirDeals, 0) << when << ", of " << audit.users << " users";
    }

    // Every result the player's kelt-bots (one a hall) were shown is stored, and the store
    // holds nothing else for him but (at most) the deal committed just before his table went.
    Told ExpectToldIsStored(const std::vector<const CLobbyPlatform::Hall*>& halls, int32_t userId) {
        Told told;
        for (const auto* hall : halls) {
            const Told part = ResultsTold(hall->BotLog(userId));
            told.deals += part.deals;
            told.points += part.points;
            told.voided += part.voided;
        }
        server::UserRecord u;
        server::DealRecord last;
        int32_t stored = 0;
        EXPECT_TRUE(store_.FindUser(userId, &u) && store_.UserDeal(userId, 0, &last, &stored))
            << "user " << userId;
        int64_t lastPoints = 0;
        for (size_t c = 0; c < last.users.size(); ++c) {
            lastPoints += last.users[c] == userId ? last.points[c] : 0;
        }
        const bool all = told.deals == stored && told.points == u.points;
        const bool allButLast = told.deals + 1 == stored && told.points + lastPoints == u.points;
        EXPECT_TRUE(all || allButLast)
            << "user " << userId << ": told " << told.deals << " deals, " << told.points
            << " points; stored " << stored << ", " << u.points;
        return told;
    }

    testing::CPgCluster pg_;
    CLobbyPlatform platform_;
    server::CUserStore store_;
    std::unique_ptr<CTestLobbyClient> probe_;
};

// Three servers on one store: each room's table plays through the lobby; one server is killed
// mid-deal (its room leaves the list, its hall is told and ends, the other rooms play on, the
// store keeps no half deal); it comes back on the same store and its room plays again from the
// standings it had.
TEST_F(ClusterE2ETest, ServersDieAndComeBackOnOneStore) {
    std::string error;
    for (int32_t room = 1; room <= 3; ++room) {
        ASSERT_TRUE(StartRoom(room, &error)) << error;
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Rooms() == std::set<int32_t>{1, 2, 3};
        },
        15))
        << "the lobby lists every server's room";
    std::vector<CLobbyPlatform::Hall*> halls;
    std::vector<int32_t> users;
    for (int32_t room = 1; room <= 3; ++room) {
        halls.push_back(&SeatWithBots("player" + std::to_string(room), room));
        users.push_back(halls.back()->UserId());
        ASSERT_NE(users.back(), 0) << halls.back()->Output();
    }
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return Stored(users[i]) >= 2; }, 40))
            << "room " << i + 1 << ": " << Stored(users[i]) << " deals\n"
            << halls[i]->Output();
    }

    // Killed while a deal is under way at its table: its player's bot has been dealt and has
    // seen no result since.
    const auto midDeal = [&] {
        const std::string log = halls[1]->BotLog(users[1]);
        const size_t dealt = log.rfind(" table: deal ");
        const size_t result = log.rfind(" table: result ");
        return dealt != std::string::npos && (result == std::string::npos || result < dealt);
    };
    ASSERT_TRUE(WaitUntil(midDeal, 20)) << "no deal under way in room 2";
    platform_.KillServer(2);
    const int32_t before1 = Stored(users[0]);
    const int32_t before3 = Stored(users[2]);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Rooms() == std::set<int32_t>{1, 3};
        },
        10))
        << "the dead server's room leaves the list";
    int code = 0;
    ASSERT_TRUE(halls[1]->process.Wait(15000, &code)) << "the hall of room 2 must not hang";
    EXPECT_EQ(code, 3);
    EXPECT_NE(halls[1]->Output().find("服务器已断开"), std::string::npos) << halls[1]->Output();
    EXPECT_TRUE(WaitUntil([&] { return Stored(users[0]) >= before1 + 2; }, 30))
        << "room 1 settles on";
    EXPECT_TRUE(WaitUntil([&] { return Stored(users[2]) >= before3 + 2; }, 30))
        << "room 3 settles on";
    ExpectStoreConsistent("after the kill");
    // Whatever room 2's players were shown is stored; only a deal committed in the instant
    // before the kill may have gone untold.
    for (const int32_t id : TablePlayers(2, users[1])) {
        ExpectToldIsStored({halls[1]}, id);
    }

    const int32_t standing = Stored(users[1]);
    ASSERT_TRUE(StartRoom(2, &error)) << error;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Rooms() == std::set<int32_t>{1, 2, 3};
        },
        15))
        << "the server back on the store announces its room again";
    auto& again = SeatWithBots("player2", 2);
    EXPECT_EQ(again.UserId(), users[1]);
    EXPECT_TRUE(WaitUntil([&] { return Stored(users[1]) >= standing + 2; }, 40)) << again.Output();
    server::UserRecord u;
    ASSERT_TRUE(store_.FindUser(users[1], &u));
    EXPECT_EQ(u.wins + u.losses + u.draws, Stored(users[1])) << "the standings went on";
    for (const int32_t room : {1, 2, 3}) {
        EXPECT_EQ(platform_.StopServer(room), 0);
    }
    ExpectStoreConsistent("after the return");
    // The rooms that played on were told exactly what the store holds.
    for (const size_t i : {0u, 2u}) {
        for (const int32_t id : TablePlayers(static_cast<int32_t>(i + 1), users[i])) {
            ExpectToldIsStored({halls[i]}, id);
        }
    }
    std::printf("cluster: deals stored %lld (room 2 player: %d before the kill, %d in all)\n",
                testing::AuditStore(pg_.Url("kelt")).deals, standing, Stored(users[1]));
}

// PostgreSQL goes away under two running servers: room 1's waits out anything the database
// takes to come back (pg_ctl gives its stop and its start 30 s each), room 2's gives up after a
// second. A restart is waited out: the deals are stored and the table plays on. An outage kept
// up until room 2's server has given up voids the deal it caught there, and the players, told
// so, leave the table; room 1 waits it out and plays on; once the database is back a new
// sit-down in room 2 plays. Every result a player was shown is the store's.
TEST_F(ClusterE2ETest, DealsSettledWhileTheDatabaseRestartsAreStoredOrVoid) {
    std::string error;
    ASSERT_TRUE(platform_.StartServer({1, "房间1", 1, {{"StoreRetryMs", "65000"}}}, &error))
        << error;
    ASSERT_TRUE(platform_.StartServer({2, "房间2", 1, {{"StoreRetryMs", "1000"}}}, &error))
        << error;
    ASSERT_TRUE(WaitUntil([&] { return Rooms() == std::set<int32_t>{1, 2}; }, 15));
    auto& patient = SeatWithBots("player1", 1);
    const int32_t waiter = patient.UserId();
    ASSERT_NE(waiter, 0) << patient.Output();
    ASSERT_TRUE(WaitUntil([&] { return Stored(waiter) >= 2; }, 40)) << patient.Output();

    ASSERT_TRUE(pg_.Restart());
    const int32_t afterRestart = Stored(waiter);
    ASSERT_TRUE(WaitUntil([&] { return Stored(waiter) >= afterRestart + 2; }, 30))
        << "the table plays on after a restart";
    EXPECT_EQ(ResultsTold(patient.BotLog(waiter)).voided, 0) << "the restart was waited out";

    auto& hall = SeatWithBots("player2", 2);
    const int32_t user = hall.UserId();
    ASSERT_NE(user, 0) << hall.Output();
    ASSERT_TRUE(WaitUntil([&] { return Stored(user) >= 1; }, 40)) << hall.Output();
    ASSERT_TRUE(pg_.Stop());
    // Down until room 2's server has given up on its next settlement: that deal is voided and
    // its table ends.
    EXPECT_TRUE(hall.process.Wait(20000)) << "the players leave the voided table";
    ASSERT_TRUE(pg_.StartAgain());
    store_.Close();
    ASSERT_TRUE(test::Ok(store_.Open(pg_.Url("kelt"))));
    // The first to read the text leaves, and the table ends under the others: at least one
    // was told, nobody was shown a result the store lacks.
    int voidsTold = 0;
    for (const int32_t id : TablePlayers(2, user)) {
        voidsTold += ExpectToldIsStored({&hall}, id).voided;
    }
    EXPECT_GE(voidsTold, 1) << "the voided deal was said";
    const int32_t afterOutage = Stored(user);
    const int32_t waitedOut = Stored(waiter);
    auto& again = SeatWithBots("player2", 2);
    EXPECT_TRUE(WaitUntil([&] { return Stored(user) >= afterOutage + 2; }, 30))
        << "a new sit-down plays once the database is back" << again.Output();
    EXPECT_TRUE(WaitUntil([&] { return Stored(waiter) >= waitedOut + 2; }, 30))
        << "room 1 plays on after the outage" << patient.Output();
    EXPECT_EQ(ResultsTold(patient.BotLog(waiter)).voided, 0) << "room 1 waited the outage out";
    ASSERT_EQ(platform_.StopServer(1), 0);
    ASSERT_EQ(platform_.StopServer(2), 0);
    const Told told = ExpectToldIsStored({&hall, &again}, user);
    for (const int32_t id : TablePlayers(1, waiter)) {
        ExpectToldIsStored({&patient}, id);
    }
    ExpectStoreConsistent("after the outage");
    std::printf("database faults: %d deals told and stored, %d voided\n", told.deals, told.voided);
}

}  // namespace
}  // namespace kelt::cluster
