// kelt-server as a real process against peers that are not its clients: connections that
// try to speak for a seated user without his seat secret.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hall/local_setup.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"
#include "server/server_config.h"
#include "test_client.h"
#include "test_server_process.h"

namespace kelt::server::testing {
namespace {

using namespace kelt::protocol;

constexpr int32_t kVictim = 1000;  // CTestServerProcess::UserAt(0, 0)

std::vector<uint8_t> RandomKey() {
    std::string hex;
    std::vector<uint8_t> key;
    EXPECT_TRUE(hall::MakeRandomKeyHex(&hex) && ParseHexKey(hex, &key));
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
        int32_t code = 0;
        return c.Request(GR_QUERY_PLAYING, SeatOf(CTestServerProcess::UserAt(0, chair), 0, chair),
                         &code, nullptr, 3000) &&
               code == GE_OK;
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

}  // namespace
}  // namespace kelt::server::testing
