// The deal replay against a real kelt-server: a deal is played to its settlement, then the
// client's own connection fetches it and the replay steps through it move by move.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "net/nxl_notification.h"
#include "protocol/card_game_connection.h"
#include "protocol/codes.h"
#include "protocol/records/deal_course.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "server/user_store.h"
#include "support/status_assert.h"
#include "table/deal_replay.h"
#include "test_client.h"
#include "test_seat.h"
#include "test_server_process.h"

namespace kelt::server::testing {
namespace {

using namespace kelt::protocol;

// The client's notifications are not looked at here.
class DropNotifications : public net::INxlNotifyTarget {
public:
    void PostNotify(net::NxlNotificationPtr) override {}
};

// Chair 0 is the real client connection; chairs 1..4 and the other users are test clients.
// Nobody acts, so the server plays every turn at once when its limit (0 s) is up.
class DealReplayE2E : public ::testing::Test {
protected:
    static constexpr int kClientChair = 0;

    // The server comes up first because the codec key and the port are both taken from it. The
    // identity and the own roster slot are filled before the connection is built on them, the
    // codec is set before Connect, and EnterGame needs the open connection, so it comes last.
    void SetUp() override {
        CTestServerProcess::Options options;
        options.turnSeconds = 0;
        options.actDelaySeconds = 0;
        options.decisionMs = 0;
        std::string error;
        ASSERT_TRUE(server_.Start(options, &error)) << error;

        identity_.gameId = 21;
        identity_.roomId = 1;
        identity_.userId = CTestServerProcess::UserAt(0, kClientChair);
        identity_.tableNo = 0;
        identity_.chairNo = kClientChair;
        identity_.machineId = "replay";
        PlayerInfo* own = roster_.PlayerSlot(kClientChair);
        ASSERT_NE(own, nullptr);
        own->SetUserId(identity_.userId);
        own->SetUserName("p1000");
        own->SetTableNo(0);
        own->SetChairNo(kClientChair);
        connection_ = std::make_unique<CCardGameConnection>(identity_, roster_, round_, result_);
        connection_->SetNotifyTarget(&drop_);
        ASSERT_TRUE(connection_->SetupCodec(server_.KeyFor(identity_.userId)));
        bool proxyFailed = false;
        ASSERT_TRUE(connection_->Connect("127.0.0.1", server_.Port(), proxyFailed));
        ASSERT_TRUE(test::Ok(connection_->EnterGame()));
    }
    void TearDown() override {
        connection_->Disconnect();
        for (auto& p : others_) {
            p.reset();
        }
        // By now the client and the four test clients have all let go of their connections. A
        // server that ends with anything but 0 fails the test, even when its body passed.
        EXPECT_EQ(server_.Stop(), 0);
    }

    // Uses EXPECT because the ASSERT macros return without a value and so need a void function.
    // After a failed entry the caller still gets whatever client there is.
    std::unique_ptr<CTestClient> Enter(int table, int chair) {
        TestEntry entry = EnterAtSeat(server_, {table, chair});
        EXPECT_TRUE(entry.connected);
        EXPECT_TRUE(entry.answered);
        EXPECT_EQ(entry.code, GE_ENTER_OK);
        return std::move(entry.client);
    }

    // Builds the request by hand so that a test can name any seat, not only the sender's. back
    // counts from the newest deal: after two deals, 0 is the second and 1 is the first.
    static std::vector<uint8_t> CourseRequest(int table, int chair, int32_t back) {
        DealCourseRequest r;
        r.seat = {CTestServerProcess::UserAt(table, chair), 1, table, chair};
        r.back = back;
        return r.Encode();
    }

    // Plays one deal at table 0 to its settlement; returns the result chair 1 was told.
    void PlayDeal(GameResultNote* result) {
        // The other seats are filled on the first call only. A second call in the same test finds
        // the clients still seated and goes straight to the next deal.
        for (int c = 1; c < 5; ++c) {
            if (!others_[static_cast<size_t>(c)]) {
                others_[static_cast<size_t>(c)] = Enter(0, c);
            }
        }
        ASSERT_TRUE(connection_->StartGame());
        for (int c = 1; c < 5; ++c) {
            SeatRequest seat;
            seat.seat = {CTestServerProcess::UserAt(0, c), 1, 0, c};
            ASSERT_TRUE(others_[static_cast<size_t>(c)]->Send(GR_START_GAME, seat.Encode()));
        }
        auto note = others_[1]->WaitFor(GN_GAME_RESULT, 20000);
        ASSERT_TRUE(note);
        ASSERT_TRUE(GameResultNote::Decode(note->data, *result));
        // Returning only after the scores means that the caller starts another deal, or reads the
        // stored one, when chair 1 has received both notes.
        ASSERT_TRUE(others_[1]->WaitFor(GN_SCORES));
    }

    CTestServerProcess server_;
    ClientIdentity identity_;
    CRoster roster_;
    CRoundStatus round_;
    SessionResult result_;
    DropNotifications drop_;
    // Built from roster_, round_ and result_ and given the address of drop_. Declared after them,
    // it is destroyed before them; keep that order.
    std::unique_ptr<CCardGameConnection> connection_;
    // Indexed by chair. Entry 0 stays empty, since chair 0 plays through connection_.
    std::array<std::unique_ptr<CTestClient>, 5> others_;
};

TEST_F(DealReplayE2E, ReplayMatchesTheServersRecordMoveByMove) {
    // With no deal played yet, even the newest one (0 back) must be reported as missing.
    DealCourseReply none;
    EXPECT_EQ(connection_->FetchDealCourse(0, none),
              CCardGameConnection::DealCourseAnswer::NoSuchDeal);

    GameResultNote result;
    ASSERT_NO_FATAL_FAILURE(PlayDeal(&result));

    DealCourseReply course;
    ASSERT_EQ(connection_->FetchDealCourse(0, course), CCardGameConnection::DealCourseAnswer::Ok);
    EXPECT_EQ(course.dealCount, 1);
    EXPECT_EQ(course.ownChair, kClientChair);

    // Reads the server's database directly, which gives a record to compare with that did not
    // travel through the client's connection.
    CUserStore store;
    std::string error;
    ASSERT_TRUE(test::Ok(store.Open(server_.Database())));
    std::vector<DealRecord> recorded;
    ASSERT_TRUE(store.TableDeals(1, 0, &recorded));
    ASSERT_EQ(recorded.size(), 1u);
    const DealRecord& record = recorded[0];
    EXPECT_EQ(course.banker, record.course.banker);
    EXPECT_EQ(course.finishOrder, record.course.finishOrder);
    EXPECT_EQ(course.flags, result.flags);

    table::CDealReplay replay;
    ASSERT_TRUE(replay.Load(course, &error)) << error;
    ASSERT_EQ(replay.MoveCount(), static_cast<int>(record.course.moves.size()));
    // Guards the step loop below, which would pass without proving much on a very short deal.
    ASSERT_GT(replay.MoveCount(), 10);
    // 52 cards do not divide evenly among five chairs, so the sum is checked and not the size of
    // each hand. This has to happen before the first Next, while no card has been played.
    int dealtCards = 0;
    for (int c = 0; c < 5; ++c) {
        dealtCards += static_cast<int>(replay.Seat(c).hand.size());
        EXPECT_EQ(replay.Seat(c).name, "p" + std::to_string(CTestServerProcess::UserAt(0, c)));
    }
    EXPECT_EQ(dealtCards, 52) << "every hand is shown from the deal on";
    // Step by step: each move the replay shows is the move the server recorded at that step.
    const std::vector<std::string> lines = replay.MoveLines();
    for (int i = 0; i < replay.MoveCount(); ++i) {
        // ToMove names the chair whose move is still to come, so it is read before Next carries
        // that move out.
        EXPECT_EQ(replay.ToMove(), course.moves[static_cast<size_t>(i)].chair);
        ASSERT_TRUE(replay.Next());
        EXPECT_EQ(lines[static_cast<size_t>(i)], record.course.moves[static_cast<size_t>(i)])
            << "move " << i;
    }
    EXPECT_FALSE(replay.Next());
    // At the end every hand holds what the result showed, and the settlement is the result's.
    for (int c = 0; c < 5; ++c) {
        std::vector<int32_t> left;
        // Entries below 0 are empty places in the hand and are dropped. Both lists are then
        // sorted, as only the cards matter and not their order: {12, -1, 5} in the result equals
        // {5, 12} in the replay.
        for (int32_t code : result.hands[static_cast<size_t>(c)]) {
            if (code >= 0) {
                left.push_back(code);
            }
        }
        std::vector<int32_t> shown = replay.Seat(c).hand;
        std::sort(left.begin(), left.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, left) << "chair " << c;
        EXPECT_EQ(course.points[static_cast<size_t>(c)],
                  result.pointsChange[static_cast<size_t>(c)]);
        EXPECT_EQ(course.silver[static_cast<size_t>(c)],
                  result.silverChange[static_cast<size_t>(c)]);
    }
}

TEST_F(DealReplayE2E, OnlyTheAskingUsersOwnDealsAreServed) {
    GameResultNote result;
    ASSERT_NO_FATAL_FAILURE(PlayDeal(&result));
    // Two deals are needed so that 0 back and 1 back give different answers. The second call
    // overwrites result, which this test does not look at.
    ASSERT_NO_FATAL_FAILURE(PlayDeal(&result));

    // Another player of the deals sees them from his own chair, newest first.
    int32_t code = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(others_[3]->Request(GR_DEAL_COURSE, CourseRequest(0, 3, 1), &code, &reply));
    ASSERT_EQ(code, GE_OK);
    DealCourseReply older;
    ASSERT_TRUE(DealCourseReply::Decode(reply, older));
    EXPECT_EQ(older.dealCount, 2);
    EXPECT_EQ(older.ownChair, 3);
    DealCourseReply latest;
    ASSERT_EQ(connection_->FetchDealCourse(0, latest), CCardGameConnection::DealCourseAnswer::Ok);
    EXPECT_GT(latest.dealId, older.dealId);
    // Deal ids only have to grow, but the game number must go up by exactly one from one deal to
    // the next at this table.
    EXPECT_EQ(latest.gameNo, older.gameNo + 1);
    // Two deals reach back to 1 at most, so 2 is the first step past the oldest.
    ASSERT_TRUE(others_[3]->Request(GR_DEAL_COURSE, CourseRequest(0, 3, 2), &code, &reply));
    EXPECT_EQ(code, GE_OBJECT_NOT_FOUND);

    // A user of another table gets nothing of table 0, whoever he names in the request.
    auto stranger = Enter(1, 0);
    // The request names chair 3 of table 0, while the connection entered as chair 0 of table 1.
    // Any refusal will do here, so no particular code is expected.
    ASSERT_TRUE(stranger->Request(GR_DEAL_COURSE, CourseRequest(0, 3, 0), &code, &reply));
    EXPECT_NE(code, GE_OK);
    // Under his own seat the request is in order, but nothing has been played at table 1, so the
    // answer is the same as for stepping back too far.
    ASSERT_TRUE(stranger->Request(GR_DEAL_COURSE, CourseRequest(1, 0, 0), &code, &reply));
    EXPECT_EQ(code, GE_OBJECT_NOT_FOUND);
    // A negative back is refused as a bad request, with a different code from a deal that does not
    // exist.
    ASSERT_TRUE(stranger->Request(GR_DEAL_COURSE, CourseRequest(1, 0, -1), &code, &reply));
    EXPECT_EQ(code, GE_REQUEST_FAILED);
}

}  // namespace
}  // namespace kelt::server::testing
