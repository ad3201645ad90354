// The whole platform across machines of network namespaces: three database machines (etcd and
// Patroni-managed PostgreSQL, synchronous replication), two lobbies on the lease, three game
// servers and fifteen halls whose computer players fill their tables. One machine after the
// other loses every process mid-play: the database's primary, the serving lobby, a game
// server. Play goes on; every deal a table was told is stored once and sums to zero, and
// every player stands where his deals put him.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "lobby_platform.h"
#include "net_namespaces.h"
#include "patroni_cluster.h"
#include "pg/pg_cluster.h"

namespace kelt::cluster {
namespace {

using Clock = std::chrono::steady_clock;
using lobby::testing::CLobbyPlatform;
using lobby::testing::Occurrences;
using lobby::testing::WaitUntil;

constexpr int kRooms = 3;
constexpr int kTablesPerRoom = 5;
constexpr int kLeaseSeconds = 20;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class NoSinglePoint : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = CPatroniCluster::Missing(); !why.empty()) {
            GTEST_SKIP() << "skipped: " << why;
        }
    }

    std::string Member(const char* kind, int n) const { return kind + std::to_string(n); }

    // Deals stored, as the database counts them through the servers' own string (-1: none
    // answers, as during a failover).
    long long StoredDeals() {
        std::string answer;
        return cluster_->Query("halls", "kelt", "SELECT count(*) FROM deals", &answer)
                   ? std::atoll(answer.c_str())
                   : -1;
    }
    // What the servers told their tables: stored ("settled") or void.
    int Told(int32_t room) { return Occurrences(platform_.ServerOutput(room), " settled, flags"); }
    int Voided() {
        int n = 0;
        for (int32_t room = 1; room <= kRooms; ++room) {
            n += Occurrences(platform_.ServerOutput(room), " void: not stored");
        }
        return n;
    }
    int LoggedIn(const CLobbyPlatform::Hall& hall) const {
        return Occurrences(hall.Output(), "logged in as");
    }
    // Until the stored deals have grown by `more` (false after the seconds).
    bool PlayGoesOn(long long more, int seconds) {
        const long long from = StoredDeals();
        return WaitUntil([&] { return StoredDeals() >= from + more; }, seconds);
    }

    // What the two lobbies said of their lease.
    std::string LeaseLines() {
        std::string lines;
        for (const std::string& out : {platform_.LobbyOutput(), platform_.StandbyOutput()}) {
            lines += "--\n";
            size_t at = 0;
            while (at < out.size()) {
                const size_t end = std::min(out.find('\n', at), out.size());
                const std::string line = out.substr(at, end - at);
                if (line.find("lease") != std::string::npos) {
                    lines += line + "\n";
                }
                at = end + 1;
            }
        }
        return lines;
    }

    // Declared first, gone last: the programs inside end before their namespaces do.
    CNetNamespaces net_;
    std::unique_ptr<CPatroniCluster> cluster_;
    CLobbyPlatform platform_;
};

TEST_F(NoSinglePoint, LosingADatabaseALobbyAndAServerMachineLosesNoGame) {
    std::string error;
    std::vector<std::string> members = {"db1", "db2", "db3", "lobby1", "lobby2"};
    for (int room = 1; room <= kRooms; ++room) {
        members.push_back(Member("srv", room));
    }
    members.push_back("halls");
    ASSERT_TRUE(net_.Create(members, &error)) << error;
    cluster_ =
        std::make_unique<CPatroniCluster>(net_, std::vector<std::string>{"db1", "db2", "db3"});
    ASSERT_TRUE(cluster_->Start(&error)) << error;
    std::string skip;
    if (!cluster_->MakeReady("halls", "kelt", &skip, &error) && !skip.empty()) {
        GTEST_SKIP() << "skipped: " << skip;
    }
    ASSERT_TRUE(error.empty()) << error;
    const std::string target = cluster_->Target("kelt");

    platform_.SetLobbyDatabase(target);
    platform_.UseDatabase(target);
    platform_.SetLobbySetting("LeaseSeconds", std::to_string(kLeaseSeconds));
    platform_.PlaceLobby({net_.Exec("lobby1"), net_.Address("lobby1")});
    platform_.PlaceHalls({net_.Exec("halls"), net_.Address("halls")});
    ASSERT_TRUE(platform_.StartLobby(&error)) << error;
    ASSERT_TRUE(platform_.StartStandbyLobby({net_.Exec("lobby2"), net_.Address("lobby2")}, &error))
        << error;
    for (int32_t room = 1; room <= kRooms; ++room) {
        const std::string member = Member("srv", room);
        platform_.PlaceServer(room, {net_.Exec(member), net_.Address(member)});
        ASSERT_TRUE(platform_.StartServer({room,
                                           "房间" + std::to_string(room),
                                           kTablesPerRoom,
                                           {{"Verbose", "1"}, {"StoreRetryMs", "30000"}}},
                                          &error))
            << error;
    }
    struct Seat {
        int32_t room;
        int table;
        CLobbyPlatform::Hall* hall;
    };
    std::vector<Seat> seats;
    const auto seatArgs = [](const Seat& s) {
        return std::vector<std::string>{"--room", std::to_string(s.room), "--table",
                                        std::to_string(s.table), "--bots"};
    };
    for (int32_t room = 1; room <= kRooms; ++room) {
        for (int table = 0; table < kTablesPerRoom; ++table) {
            Seat s{room, table, nullptr};
            s.hall = &platform_.StartHall("p" + std::to_string(room) + "t" + std::to_string(table),
                                          seatArgs(s));
            seats.push_back(s);
        }
    }
    // Every table plays before the first machine goes: a hall that asked before its room had
    // reached the lobby was refused and ended, and sits down again.
    const auto everyTablePlays = [&] {
        std::string answer;
        for (Seat& s : seats) {
            if (!s.hall->process.IsRunning()) {
                s.hall = &platform_.StartHall(s.hall->account, seatArgs(s));
            }
        }
        return cluster_->Query("halls", "kelt",
                               "SELECT count(*) FROM (SELECT room_id, table_no FROM deals "
                               "GROUP BY room_id, table_no HAVING count(*) >= 3) played",
                               &answer) &&
               std::atoi(answer.c_str()) == kRooms * kTablesPerRoom;
    };
    ASSERT_TRUE(WaitUntil(everyTablePlays, 90)) << "not every table played";
    for (const Seat& s : seats) {
        ASSERT_TRUE(s.hall->process.IsRunning()) << s.hall->account << s.hall->Output();
    }

    // 1. The database's primary machine.
    const std::string primary = cluster_->Primary("halls", "kelt");
    ASSERT_FALSE(primary.empty());
    int voided = Voided();
    long long before = StoredDeals();
    auto killed = Clock::now();
    ASSERT_TRUE(KillMachine(net_, primary, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return StoredDeals() > before; }, 45))
        << "no deal stored after the primary died\n"
        << cluster_->Logs();
    const double databaseSeconds = SecondsSince(killed);
    ASSERT_TRUE(PlayGoesOn(50, 30));
    const int databaseVoids = Voided() - voided;
    const bool leaseKept = !platform_.StandbyServes() && platform_.Lobby().IsRunning() &&
                           platform_.LobbyOutput().find("lost the lease") == std::string::npos;
    std::printf(
        "database failover: primary %s killed, deals stored again after %.1f s; "
        "deals voided %d (%d tables); the serving lobby %s its lease\n",
        primary.c_str(), databaseSeconds, databaseVoids, kRooms * kTablesPerRoom,
        leaseKept ? "kept" : "lost");
    EXPECT_LE(databaseSeconds, 30.0);
    EXPECT_LE(databaseVoids, kRooms * kTablesPerRoom) << "more than one void per table";

    // 2. The serving lobby's machine (which must be the first still: the database failover
    // was shorter than the lease).
    EXPECT_FALSE(platform_.StandbyServes()) << LeaseLines();
    EXPECT_EQ(platform_.LobbyOutput().find("lost the lease"), std::string::npos) << LeaseLines();
    std::map<const CLobbyPlatform::Hall*, int> logins;
    for (const Seat& s : seats) {
        logins[s.hall] = LoggedIn(*s.hall);
    }
    voided = Voided();
    killed = Clock::now();
    ASSERT_TRUE(KillMachine(net_, "lobby1", &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return platform_.StandbyServes(); }, kLeaseSeconds * 2))
        << platform_.StandbyOutput();
    const double standbySeconds = SecondsSince(killed);
    const auto everyHallBack = [&] {
        for (const Seat& s : seats) {
            if (LoggedIn(*s.hall) <= logins[s.hall]) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(everyHallBack, 30)) << "not every hall logged in at the standby";
    const double lobbySeconds = SecondsSince(killed);
    ASSERT_TRUE(PlayGoesOn(50, 30));
    const int lobbyVoids = Voided() - voided;
    std::printf(
        "lobby failover: the standby served %.1f s after the lobby's machine died, every "
        "hall was back in it after %.1f s; deals voided %d\n",
        standbySeconds, lobbySeconds, lobbyVoids);
    std::printf("%s", LeaseLines().c_str());
    EXPECT_LE(lobbySeconds, 30.0);
    EXPECT_EQ(lobbyVoids, 0) << "the tables play on without their lobby";
    for (const Seat& s : seats) {
        EXPECT_TRUE(s.hall->process.IsRunning()) << s.hall->account << " needed its user";
    }

    // 3. A game server's machine: its tables end; the other rooms play on.
    voided = Voided();
    const int toldThere = Told(kRooms);
    const auto roomDeals = [&](int32_t room) {
        std::string answer;
        return cluster_->Query("halls", "kelt",
                               "SELECT count(*) FROM deals WHERE room_id = " + std::to_string(room),
                               &answer)
                   ? std::atoll(answer.c_str())
                   : -1;
    };
    const long long othersBefore = roomDeals(1) + roomDeals(2);
    killed = Clock::now();
    ASSERT_TRUE(KillMachine(net_, Member("srv", kRooms), &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return roomDeals(1) + roomDeals(2) >= othersBefore + 50; }, 30))
        << "the other rooms play on";
    const double serverSeconds = SecondsSince(killed);
    const int serverVoids = Voided() - voided;
    std::printf(
        "game server lost: 50 more deals in the other rooms %.1f s later; deals voided "
        "there %d; room %d's %d tables ended (%d deals told before)\n",
        serverSeconds, serverVoids, kRooms, kTablesPerRoom, toldThere);
    EXPECT_EQ(serverVoids, 0);

    // The audit, once the other servers have ended their deals.
    for (int32_t room = 1; room < kRooms; ++room) {
        EXPECT_EQ(platform_.StopServer(room), 0);
    }
    const testing::StoreAudit audit =
        InNamespace(net_.Path("halls"), [&] { return testing::AuditStore(target); });
    ASSERT_TRUE(audit.ok) << audit.error;
    EXPECT_EQ(audit.unbalancedDeals, 0) << "deals not of five rows summing to zero";
    EXPECT_EQ(audit.usersOffTheirDeals, 0) << "of " << audit.users << " users";
    std::string answer;
    ASSERT_TRUE(cluster_->Query("halls", "kelt",
                                "SELECT count(*) - count(DISTINCT deal_key) FROM deals", &answer));
    EXPECT_EQ(answer, "0") << "a deal stored twice";
    long long told = 0;
    for (int32_t room = 1; room <= kRooms; ++room) {
        const long long stored = roomDeals(room);
        told += Told(room);
        if (room < kRooms) {
            EXPECT_EQ(stored, Told(room)) << "room " << room << ": stored against told";
        } else {
            // Killed, the server may have stored a deal it could no more tell: one per table.
            EXPECT_GE(stored, Told(room)) << "room " << room << ": a deal told is missing";
            EXPECT_LE(stored, Told(room) + kTablesPerRoom) << "room " << room;
        }
    }
    std::printf("no single point: %lld deals told, %lld stored, %d voided in all\n", told,
                audit.deals, Voided());
}

}  // namespace
}  // namespace kelt::cluster
