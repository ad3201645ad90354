// Two lobbies on one accounts database in PostgreSQL: the lease decides which one serves; the
// other takes over when the first dies, and the halls and the server move to it by themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lobby/lobby_lease.h"
#include "lobby/wire/lobby_codes.h"
#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "pg/pg_cluster.h"
#include "platform/loopback.h"
#include "server/user_store.h"
#include "sqlstore/backend.h"

namespace kelt::lobby::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// SQL on the database past the lobbies, as another program (or a network split) would.
bool Exec(const std::string& target, const char* sql) {
    static const sqlstore::Schema kNone{};
    const auto backend = sqlstore::MakeBackend(target, kNone);
    return backend->Connect().Ok() && backend->Exec(sql);
}

// One holder at a time: the second waits while the first renews, the first lets go as soon as
// the row says another holds it, a lapsed lease is taken by exactly one, and a lease given back
// is taken at the next poll.
TEST(LobbyLease, OneHolderAtATime) {
    const auto db = kelt::testing::NewProcessDatabase("lease");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    // Rounds every 600 ms: a holder that merely let the lease lapse would hold on for up to
    // 2.7 s, one that heeds the row lets go within a round.
    const milliseconds lease(3000);
    CLobbyLease a({db.target, "lobby a", lease});
    CLobbyLease b({db.target, "lobby b", lease});
    a.Start();
    ASSERT_TRUE(WaitUntil([&] { return a.Held(); }, 5)) << a.LastError();
    b.Start();
    for (int i = 0; i < 20; ++i) {  // over a lease long
        std::this_thread::sleep_for(milliseconds(200));
        ASSERT_TRUE(a.Held()) << "the holder kept renewing: " << a.LastError();
        ASSERT_FALSE(b.Held()) << "the second took a lease that was renewed";
    }

    ASSERT_TRUE(Exec(db.target,
                     "UPDATE lobby_lease SET holder = 'elsewhere', "
                     "deadline = clock_timestamp() + interval '1 hour'"));
    const auto stolen = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !a.Held(); }, 4));
    EXPECT_LT(Clock::now() - stolen, milliseconds(2000)) << "within a round or two";
    EXPECT_FALSE(b.Held());

    ASSERT_TRUE(Exec(db.target, "UPDATE lobby_lease SET deadline = clock_timestamp()"));
    ASSERT_TRUE(WaitUntil([&] { return a.Held() || b.Held(); }, 4));
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(a.Held(), b.Held()) << "exactly one holds a lapsed lease once taken";
        std::this_thread::sleep_for(milliseconds(100));
    }
    CLobbyLease& holder = a.Held() ? a : b;
    CLobbyLease& other = a.Held() ? b : a;
    const auto released = Clock::now();
    holder.Stop();
    ASSERT_TRUE(WaitUntil([&] { return other.Held(); }, 4));
    EXPECT_LT(Clock::now() - released, milliseconds(2000))
        << "a lease given back is taken at the next round, not when it would have lapsed";
}

// The serving lobby's process is killed: the standby starts serving within the lease (and a
// poll), the server's room and the seated table are in it, the halls logged in again by
// themselves and the deals go on.
TEST(StandbyLobby, TakesOverWithinTheLeaseAndTheHallsMoveByThemselves) {
    const auto db = kelt::testing::NewProcessDatabase("standby");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    constexpr int kLeaseSeconds = 3;
    CLobbyPlatform platform;
    platform.SetLobbyDatabase(db.target);
    platform.SetLobbySetting("LeaseSeconds", std::to_string(kLeaseSeconds));
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartStandbyLobby({}, &error)) << error;
    ASSERT_NE(platform.StandbyFingerprint(), platform.Fingerprint()) << "each its own certificate";
    ASSERT_TRUE(platform.StartServer(&error, 1)) << error;
    std::vector<CLobbyPlatform::Hall*> halls;
    for (int chair = 0; chair < 5; ++chair) {
        halls.push_back(&platform.StartHall("standby" + std::to_string(chair),
                                            {"--chair", std::to_string(chair)}));
    }
    server::CUserStore store;
    ASSERT_TRUE(store.Open(platform.Database()).Ok());
    ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() >= 2; }, 40)) << "no deals";
    EXPECT_FALSE(platform.StandbyServes()) << "the standby does not serve beside the holder";
    EXPECT_NE(platform.StandbyOutput().find("standing by"), std::string::npos);

    platform.KillLobby();
    const auto killed = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return platform.StandbyServes(); }, kLeaseSeconds + 5))
        << platform.StandbyOutput();
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    std::printf("standby lobby serving %.1f s after the first was killed (lease %d s)\n", seconds,
                kLeaseSeconds);
    // The lease, one poll (a fifth of it), the check and room for a loaded machine.
    EXPECT_LE(seconds, kLeaseSeconds * 1.2 + 1.5);

    const int64_t atTakeover = store.CountDeals();
    ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() >= atTakeover + 2; }, 40))
        << "the deals went on: " << store.CountDeals();
    CTestLobbyClient probe(platform.StandbyPort(), platform.StandbyFingerprint());
    ASSERT_TRUE(probe.Connect(&error)) << error;
    ASSERT_EQ(probe.Register("probe", "pw-of-probe"), 0);
    const auto fiveSeated = [&] {
        wire::Envelope list;
        list.mutable_list_tables()->set_room_id(1);
        probe.Send(list);
        const auto tables = probe.WaitFor(wire::Envelope::kRoomTables, 1000);
        return tables && tables->room_tables().tables_size() > 0 &&
               tables->room_tables().tables(0).chairs_size() == 5;
    };
    EXPECT_TRUE(WaitUntil(fiveSeated, 15)) << "the new lobby learnt the table from the server";
    for (CLobbyPlatform::Hall* hall : halls) {
        EXPECT_TRUE(WaitUntil([&] { return Occurrences(hall->Output(), "logged in as") >= 2; }, 10))
            << hall->account << " is in the new lobby again: " << hall->Output();
        EXPECT_TRUE(hall->process.IsRunning()) << hall->account;
    }
    const std::string taken = platform.StandbyOutput();
    EXPECT_NE(taken.find("holds the lease"), std::string::npos) << taken;
}

// A serving lobby whose lease is taken from it (as by a lobby that saw it lapse) closes its
// connections and stops listening at once, and serves again once the lease is free for it.
TEST(StandbyLobby, ALobbyThatLosesTheLeaseStopsServingAtOnce) {
    const auto db = kelt::testing::NewProcessDatabase("lost_lease");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    CLobbyPlatform platform;
    platform.SetLobbyDatabase(db.target);
    // Rounds every 2 s: a lobby that merely let the lease lapse would serve on for up to 9 s.
    platform.SetLobbySetting("LeaseSeconds", "10");
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    const auto listens = [&] {
        return platform::ProcessListensOnIpv4(platform.Lobby().Pid(), 0x7f000001,
                                              platform.LobbyPort());
    };
    CTestLobbyClient hall(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(hall.Connect(&error)) << error;
    ASSERT_EQ(hall.Register("holder", "pw-of-holder"), 0);

    ASSERT_TRUE(Exec(db.target,
                     "UPDATE lobby_lease SET holder = 'elsewhere', "
                     "deadline = clock_timestamp() + interval '1 hour'"));
    const auto taken = Clock::now();
    EXPECT_TRUE(hall.WaitClosed(6000)) << "the hall's connection was closed";
    EXPECT_TRUE(WaitUntil([&] { return !listens(); }, 6));
    EXPECT_LT(Clock::now() - taken, milliseconds(5000)) << "a round (2 s) and the check";
    EXPECT_NE(platform.LobbyOutput().find("lost the lease"), std::string::npos);
    EXPECT_TRUE(platform.Lobby().IsRunning()) << "it stands by again";

    ASSERT_TRUE(Exec(db.target, "UPDATE lobby_lease SET deadline = clock_timestamp()"));
    ASSERT_TRUE(WaitUntil(listens, 6)) << platform.LobbyOutput();
    CTestLobbyClient again(platform.LobbyPort(), platform.Fingerprint());
    ASSERT_TRUE(again.Connect(&error)) << error;
    EXPECT_EQ(again.Login("holder", "pw-of-holder"), 0);
    EXPECT_EQ(Occurrences(platform.LobbyOutput(), "holds the lease"), 2);
}

}  // namespace
}  // namespace kelt::lobby::testing
