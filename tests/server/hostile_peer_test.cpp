// kelt-server as a real process against peers that are not its clients: connections that
// try to speak for a seated user without his seat secret, and peers that try to exhaust its
// memory, CPU or descriptors. Memory and CPU are read from /proc; the bounds leave wide
// margins and no case asserts on how long anything took.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hall/local_setup.h"
#include "net/message_record.h"
#include "net/tls/certificate.h"
#include "platform/text_utils.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"
#include "server/server_config.h"
#include "support/process_figures.h"
#include "test_client.h"
#include "test_server_process.h"

namespace kelt::server::testing {
namespace {

using namespace kelt::protocol;
using test::CpuSeconds;
using test::kMemoryFiguresHold;
using test::OpenDescriptors;
using test::PeakRssKb;

constexpr int32_t kVictim = 1000;  // CTestServerProcess::UserAt(0, 0)

std::vector<uint8_t> RandomKey() {
    std::string hex;
    std::vector<uint8_t> key(16);
    EXPECT_TRUE(hall::MakeRandomKeyHex(&hex) && platform::FromHex(hex, key));
    return key;
}

std::vector<uint8_t> EnterAs(int32_t userId, int table, int chair) {
    EnterRecord enter;
    enter.userId = userId;
    enter.gameId = 21;
    enter.roomId = 1;
    enter.tableNo = table;
    enter.chairNo = chair;
    enter.machineId = "hostile";
    return enter.Encode();
}

std::vector<uint8_t> SeatOf(int32_t userId, int table, int chair) {
    SeatRequest r;
    r.seat = {userId, 1, table, chair};
    return r.Encode();
}

// A request of a user seated at table 0, answered.
bool StillServedFor(CTestClient& c, int32_t user) {
    const int chair = user - CTestServerProcess::UserAt(0, 0);
    int32_t code = 0;
    return c.Request(GR_QUERY_PLAYING, SeatOf(user, 0, chair), &code, nullptr, 3000) &&
           code == GE_OK;
}

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start({}, &error)) << error;
    }
    void TearDown() override { EXPECT_EQ(server_.Stop(), 0) << "the server must end cleanly"; }

    // A client of the user at table 0 that has entered with his own secret.
    std::unique_ptr<CTestClient> Seated(int chair) {
        const int32_t user = CTestServerProcess::UserAt(0, chair);
        auto c = std::make_unique<CTestClient>(server_.KeyFor(user));
        int32_t code = 0;
        EXPECT_TRUE(c->Connect(server_.Port()));
        EXPECT_TRUE(c->Request(GR_ENTER_GAME, EnterAs(user, 0, chair), &code, nullptr));
        EXPECT_EQ(code, GE_ENTER_OK);
        return c;
    }

    static bool StillServed(CTestClient& c, int chair) {
        return StillServedFor(c, CTestServerProcess::UserAt(0, chair));
    }

    CTestServerProcess server_;
};

enum class Speaks { Plain, SharedKey, RandomKey, AnotherSeatsSecret, OwnSecret };

struct SeatClaim {
    const char* name;
    Speaks speaks;
    bool dropped;          // no reply: the server closed the connection
    int32_t code;          // else the reply to the enter
    bool victimKeepsSeat;  // the seated user's connection is still his
};

const SeatClaim kSeatClaims[] = {
    {"WithoutTheCipherLayer", Speaks::Plain, true, 0, true},
    {"WithTheSharedKey", Speaks::SharedKey, true, 0, true},
    {"WithAKeyNobodyIssued", Speaks::RandomKey, true, 0, true},
    {"WithAnotherSeatsSecret", Speaks::AnotherSeatsSecret, false, GE_AUTH_FAILED, true},
    // The holder of the secret is the user himself, coming back on a new connection.
    {"WithHisOwnSecret", Speaks::OwnSecret, false, GE_ENTER_OK, false},
};

class SeatClaimTest : public HostilePeerTest, public ::testing::WithParamInterface<SeatClaim> {};

TEST_P(SeatClaimTest, OnlyTheSeatsSecretEntersAsItsUser) {
    const SeatClaim& claim = GetParam();
    auto victim = Seated(0);
    std::vector<uint8_t> key;
    switch (claim.speaks) {
        case Speaks::Plain:
            break;
        case Speaks::SharedKey:
            key = server_.Key();
            break;
        case Speaks::RandomKey:
            key = RandomKey();
            break;
        case Speaks::AnotherSeatsSecret:
            key = server_.KeyFor(CTestServerProcess::UserAt(0, 1));
            break;
        case Speaks::OwnSecret:
            key = server_.KeyFor(kVictim);
            break;
    }
    CTestClient claimant(key);
    ASSERT_TRUE(claimant.Connect(server_.Port()));
    int32_t code = 0;
    const bool replied =
        claimant.Request(GR_ENTER_GAME, EnterAs(kVictim, 0, 0), &code, nullptr, 3000);
    EXPECT_EQ(replied, !claim.dropped);
    if (claim.dropped) {
        EXPECT_FALSE(claimant.Pump(300)) << "the connection is closed";
    } else {
        EXPECT_EQ(code, claim.code);
    }
    EXPECT_EQ(StillServed(*victim, 0), claim.victimKeepsSeat);
    if (!claim.victimKeepsSeat) {
        EXPECT_TRUE(StillServed(claimant, 0)) << "the returning client resumes the seat";
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, SeatClaimTest, ::testing::ValuesIn(kSeatClaims),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HostilePeerTest, SecretExpiresWhenTheUserLeaves) {
    auto player = Seated(2);
    const int32_t user = CTestServerProcess::UserAt(0, 2);
    int32_t code = 0;
    EventRecord leave{user, 1, 0, 2, 0, 0, 2, user, "test"};
    ASSERT_TRUE(player->Request(GR_LEAVE_GAME, leave.Encode(), &code, nullptr));
    EXPECT_EQ(code, GE_OK);

    CTestClient again(server_.KeyFor(user));
    ASSERT_TRUE(again.Connect(server_.Port()));
    EXPECT_FALSE(again.Request(GR_ENTER_GAME, EnterAs(user, 0, 2), &code, nullptr, 3000))
        << "a secret of a seat he left opens nothing";
}

// ---------------------------------------------------------------- resources

// What an attack leaves for the checks: its connections stay open until the case ends.
struct AttackRun {
    CTestServerProcess& server;
    std::vector<std::unique_ptr<CTestClient>> peers;
    double cpuSeconds = 0;   // the server's, while the attack held on
    double wallSeconds = 0;  // how long it held on
    int closedByServer = 0;  // of peers
};

// The server's CPU while the peers just sit there.
void MeasureIdleCpu(AttackRun& run, std::chrono::milliseconds span) {
    const pid_t pid = run.server.Process().Pid();
    const double before = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = CpuSeconds(pid) - before;
}

void CountClosed(AttackRun& run, int timeoutMs) {
    for (auto& p : run.peers) {
        if (p->ClosedByPeer(timeoutMs)) {
            ++run.closedByServer;
        }
    }
}

// A peer that holds a valid key, so that its messages are decoded: the attacks run with open
// seating, where every peer has one (with tickets, a user misusing his own secret).
std::unique_ptr<CTestClient> Insider(AttackRun& run, int32_t compression = 0,
                                     const char* from = nullptr, int receiveBuffer = 0) {
    auto c = std::make_unique<CTestClient>(run.server.Key(), compression);
    c->SetReceiveBuffer(receiveBuffer);
    EXPECT_TRUE(c->Connect(run.server.Port(), true, from));
    return c;
}

// 58 KB of a compressed chat that inflates to 36 MB, from 8 connections.
void ZlibBomb(AttackRun& run) {
    const std::vector<uint8_t> zeros(36 << 20, 0);
    for (int i = 0; i < 8; ++i) {
        run.peers.push_back(Insider(run, net::NXL_COMPRESS_ZLIB));
        run.peers.back()->Send(GR_CHAT, zeros);
    }
    CountClosed(run, 5000);
}

// Clients that ask and never read the replies: short of the queue's bound they are kept, so
// what the server holds for each is what the bound must count.
void NeverReadsWithinTheBound(AttackRun& run) {
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        run.peers.push_back(Insider(run, 0, from.c_str(), 4096));
        run.peers.back()->SendMany(GR_CHECK_VERSION, {}, 5000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server answers them all
}

// The same past the bound: each is dropped.
void NeverReadsPastTheBound(AttackRun& run) {
    for (int i = 0; i < 40; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        run.peers.push_back(Insider(run, 0, from.c_str(), 4096));
        run.peers.back()->SendMany(GR_CHECK_VERSION, {}, 60000);
    }
    CountClosed(run, 5000);
}

// Many connections from one address: past the limit they are closed at once.
void FloodFromOneAddress(AttackRun& run) {
    for (int i = 0; i < 200; ++i) {
        auto c = std::make_unique<CTestClient>(run.server.Key());
        if (c->Connect(run.server.Port(), true, "127.0.2.1")) {
            run.peers.push_back(std::move(c));
        }
    }
    CountClosed(run, 200);
}

// Connections that keep talking but never enter.
void NeverEnters(AttackRun& run) {
    for (int i = 0; i < 3; ++i) {
        run.peers.push_back(Insider(run));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && run.closedByServer < 3) {
        run.closedByServer = 0;
        for (auto& p : run.peers) {
            int32_t code = 0;
            if (!p->IsOpen() || !p->Request(GR_CHECK_VERSION, {}, &code, nullptr, 500)) {
                p->Close();
                ++run.closedByServer;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The server runs out of descriptors while peers keep connecting.
void ExhaustsDescriptors(AttackRun& run) {
    const pid_t pid = run.server.Process().Pid();
    const rlimit tight{OpenDescriptors(pid) + 8, OpenDescriptors(pid) + 8};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
    for (int i = 0; i < 40; ++i) {
        auto c = std::make_unique<CTestClient>(run.server.Key());
        if (c->Connect(run.server.Port(), false, "127.0.3.1")) {
            run.peers.push_back(std::move(c));
        }
    }
    MeasureIdleCpu(run, std::chrono::milliseconds(1500));
    run.closedByServer = static_cast<int>(run.peers.size());  // what it took, not closed
    run.peers.clear();  // the flood ends; the server must take new peers again
    const rlimit normal{4096, 4096};
    ::prlimit(pid, RLIMIT_NOFILE, &normal, nullptr);
}

struct ResourceAttack {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<void(AttackRun&)> attack;
    long maxPeakGrowthMb;   // the server's peak resident memory above its level before
    int minClosedByServer;  // of the attack's peers
    double maxCpuShare;     // the server's CPU per wall second while the attack holds on
};

const ResourceAttack kResourceAttacks[] = {
    {"ZlibBomb", {}, ZlibBomb, 64, 8, 1.0},
    {"ClientsThatNeverReadWithinTheBound", {}, NeverReadsWithinTheBound, 96, 0, 1.0},
    {"ClientsThatNeverReadPastTheBound", {}, NeverReadsPastTheBound, 96, 40, 1.0},
    {"FloodFromOneAddress",
     {{"MaxUnauthenticatedPerPrefix", "16"}},
     FloodFromOneAddress,
     64,
     184,
     1.0},
    {"ConnectionsThatNeverEnter", {{"EnterSeconds", "1"}}, NeverEnters, 64, 3, 1.0},
    {"OutOfDescriptors", {}, ExhaustsDescriptors, 64, 0, 0.3},
};

class ResourceAttackTest : public ::testing::TestWithParam<ResourceAttack> {};

TEST_P(ResourceAttackTest, ServerStaysBoundedAndServesItsPlayers) {
    const ResourceAttack& c = GetParam();
    CTestServerProcess server;
    CTestServerProcess::Options options;
    options.extra = c.settings;
    options.extra.emplace_back("CheckSeatTickets", "0");
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;
    const pid_t pid = server.Process().Pid();

    const int32_t user = CTestServerProcess::UserAt(0, 0);
    CTestClient player(server.KeyFor(user));
    int32_t code = 0;
    ASSERT_TRUE(player.Connect(server.Port()));
    ASSERT_TRUE(player.Request(GR_ENTER_GAME, EnterAs(user, 0, 0), &code, nullptr));
    ASSERT_EQ(code, GE_ENTER_OK);
    const long peakBefore = PeakRssKb(pid);

    AttackRun run{server, {}, 0, 0, 0};
    c.attack(run);
    const long growthMb = (PeakRssKb(pid) - peakBefore) / 1024;
    std::cout << "[figures] " << c.name << ": peak RSS +" << growthMb << " MB, closed "
              << run.closedByServer << "/" << run.peers.size();
    if (run.wallSeconds > 0) {
        std::cout << ", CPU " << run.cpuSeconds / run.wallSeconds * 100 << "% while it held on";
    }
    std::cout << std::endl;

    if (kMemoryFiguresHold) {
        EXPECT_LE(growthMb, c.maxPeakGrowthMb);
    }
    EXPECT_GE(run.closedByServer, c.minClosedByServer);
    if (run.wallSeconds > 0) {
        EXPECT_LE(run.cpuSeconds / run.wallSeconds, c.maxCpuShare);
    }
    run.peers.clear();
    EXPECT_TRUE(StillServedFor(player, user)) << "the seated player is still served";
    CTestClient newcomer(server.KeyFor(CTestServerProcess::UserAt(0, 1)));
    bool entered = false;
    // After a flood the server may need a moment to take new peers again.
    for (int attempt = 0; attempt < 50 && !entered; ++attempt) {
        entered = newcomer.Connect(server.Port()) &&
                  newcomer.Request(GR_ENTER_GAME, EnterAs(CTestServerProcess::UserAt(0, 1), 0, 1),
                                   &code, nullptr, 2000) &&
                  code == GE_ENTER_OK;
        if (!entered) {
            newcomer.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(entered) << "a newcomer still enters";
    EXPECT_EQ(server.Stop(), 0) << "the server must end cleanly";
}

INSTANTIATE_TEST_SUITE_P(Attacks, ResourceAttackTest, ::testing::ValuesIn(kResourceAttacks),
                         [](const auto& param) { return std::string(param.param.name); });

// The room's link: which of a plain client and a TLS client (with the room's own pin, or
// another) gets in, as the room's settings say.
struct RoomLinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool plainEnters;
    bool tlsEnters;  // with the room's certificate pinned
};

const RoomLinkCase kRoomLinks[] = {
    {"loopback_plain_only", {}, true, false},
    {"tls_refuses_plain", {{"Tls", "1"}}, false, true},
    {"trusted_lan_takes_both", {{"Tls", "1"}, {"TrustedLanPlain", "1"}}, true, true},
};

class RoomLinkTest : public ::testing::TestWithParam<RoomLinkCase> {};

TEST_P(RoomLinkTest, OnlyTheLinksTheRoomTakesEnter) {
    const RoomLinkCase& c = GetParam();
    CTestServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start({.extra = c.settings}, &error)) << error;
    const auto fingerprint = net::tls::CertificateFingerprint(server.Dir() + "server-cert.pem");
    const bool hasCertificate = fingerprint.Ok();
    std::string pin = hasCertificate ? *fingerprint : std::string();
    EXPECT_EQ(hasCertificate, c.tlsEnters) << "a certificate is made only for TLS";
    if (!hasCertificate) {
        pin.assign(64, 'a');
    }
    const auto enters = [&](CTestClient& client, int chair) {
        int32_t code = 0;
        return client.Request(GR_ENTER_GAME,
                              EnterAs(CTestServerProcess::UserAt(0, chair), 0, chair), &code,
                              nullptr, 3000) &&
               code == GE_ENTER_OK;
    };
    CTestClient plain(server.KeyFor(CTestServerProcess::UserAt(0, 0)));
    ASSERT_TRUE(plain.Connect(server.Port()));
    EXPECT_EQ(enters(plain, 0), c.plainEnters);
    if (!c.plainEnters) {
        EXPECT_TRUE(plain.ClosedByPeer(3000));
    }

    CTestClient tls(server.KeyFor(CTestServerProcess::UserAt(0, 1)));
    bool mismatch = true;
    EXPECT_EQ(tls.ConnectTls(server.Port(), pin, &mismatch), c.tlsEnters);
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(tls.IsOpen() && enters(tls, 1), c.tlsEnters);

    if (c.tlsEnters) {
        // Another certificate than the one announced: refused before the client says a word.
        std::string other = pin;
        other[0] = other[0] == '0' ? '1' : '0';
        CTestClient impostor(server.KeyFor(CTestServerProcess::UserAt(0, 2)));
        EXPECT_FALSE(impostor.ConnectTls(server.Port(), other, &mismatch));
        EXPECT_TRUE(mismatch);
    }
    EXPECT_EQ(server.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, RoomLinkTest, ::testing::ValuesIn(kRoomLinks),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- slots

// Connections that greet and then say nothing, from many addresses of a few prefixes, more than
// the room has slots for: they shed each other, oldest first, and neither the seated player
// nor a player who comes with his secret from one of the flooding prefixes is kept out.
TEST(SlotFloodTest, SilentConnectionsKeepNeitherASeatedPlayerNorOneWithHisSecretOut) {
    CTestServerProcess server;
    CTestServerProcess::Options options;
    options.extra = {{"MaxConnections", "96"},
                     {"MaxUnauthenticated", "48"},
                     {"MaxUnauthenticatedPerPrefix", "16"}};
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;
    const int32_t seatedUser = CTestServerProcess::UserAt(0, 0);
    CTestClient seated(server.KeyFor(seatedUser));
    int32_t code = 0;
    ASSERT_TRUE(seated.Connect(server.Port()));
    ASSERT_TRUE(seated.Request(GR_ENTER_GAME, EnterAs(seatedUser, 0, 0), &code, nullptr));
    ASSERT_EQ(code, GE_ENTER_OK);

    // 160 from eight /24s (20 each), then 40 more from one of them.
    std::vector<std::unique_ptr<CTestClient>> flood;
    const auto floodFrom = [&](int prefix, int host) {
        auto c = std::make_unique<CTestClient>(server.Key());
        const std::string from =
            "127.0." + std::to_string(10 + prefix) + "." + std::to_string(host);
        if (c->Connect(server.Port(), true, from.c_str())) {
            flood.push_back(std::move(c));
        }
    };
    for (int i = 0; i < 160; ++i) {
        floodFrom(i % 8, 1 + i / 8);
    }
    for (int i = 0; i < 40; ++i) {
        floodFrom(0, 100 + i);
    }
    ASSERT_EQ(flood.size(), 200u);

    const int32_t newUser = CTestServerProcess::UserAt(0, 1);
    CTestClient newcomer(server.KeyFor(newUser));
    ASSERT_TRUE(newcomer.Connect(server.Port(), true, "127.0.10.250"));
    ASSERT_TRUE(newcomer.Request(GR_ENTER_GAME, EnterAs(newUser, 0, 1), &code, nullptr, 3000))
        << "a player with his secret gets in";
    EXPECT_EQ(code, GE_ENTER_OK);
    EXPECT_TRUE(StillServedFor(seated, seatedUser)) << "the seated player is still served";

    // The flood keeps at most its budget; of the 60 from the one prefix at most 16 stay, the
    // newest of them.
    int open = 0;
    int openOfPrefix0 = 0;
    for (size_t i = 0; i < flood.size(); ++i) {
        if (!flood[i]->ClosedByPeer(i == 0 ? 1000 : 50)) {
            ++open;
            openOfPrefix0 += (i >= 160 || i % 8 == 0) ? 1 : 0;
        }
    }
    EXPECT_LE(open, 48);
    EXPECT_LE(openOfPrefix0, 16);
    EXPECT_FALSE(flood.back()->ClosedByPeer(50)) << "the newest silent connection keeps its slot";
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace kelt::server::testing
