// Ready marks around the end of a deal, and the ready request's failure.
#include <gtest/gtest.h>

#include "protocol/client_identity.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/scripted_connection.h"
#include "protocol/table_session.h"
#include "table/protocol_bridge.h"
#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

// Adds helpers for ending a deal and looking at ready marks. Chairs are turned into positions
// through the model, since its seats are stored by position.
class ReadyTest : public TableModelTest {
protected:
    // Ends the deal with no cards left in any hand. The table stays as it is until ClearTable,
    // which leaves room for events in between.
    void EndDeal() {
        DealResult result;
        for (auto& hand : result.remaining) hand = EmptyCardList();
        model.OnGameResult(result);
    }
    // Both flags have to be set; a seat where only one of them is set does not count as ready.
    bool Ready(int chair) const {
        const SeatRecord& seat = model.Seats().Seat(model.PositionOf(chair));
        return seat.ready && seat.readyMark;
    }
    // Returns the first event of that kind, or null if there is none. The pointer leads into the
    // trace's own list, so use it before more events are recorded.
    const TableEvent* Find(TableEventKind kind) const {
        for (const TableEvent& e : trace.Events()) {
            if (e.kind == kind)
                return &e;
        }
        return nullptr;
    }
};

// Chairs 2 and 4 press start between the result and the clearing. ClearTable must keep these marks
// yet drop the ready state left over from the deal itself, as chairs 0 and 1 show.
TEST_F(ReadyTest, ReadyWhileTheResultIsShownSurvivesTheClearing) {
    Deal(ElevenCards());
    EndDeal();
    model.OnPlayerReady(2);  // the result box is still open
    model.OnPlayerReady(4);
    model.ClearTable();
    EXPECT_TRUE(Ready(2));
    EXPECT_TRUE(Ready(4));
    EXPECT_FALSE(Ready(1));  // ready during the deal only
    EXPECT_FALSE(Ready(0));
    EXPECT_TRUE(model.Controls().startShown);

    // The next deal starts the count afresh: nobody carries a mark into the one after it.
    for (int chair : {0, 1, 3}) model.OnPlayerReady(chair);
    Deal(ElevenCards());
    for (int chair = 0; chair < kSeatCount; ++chair) {
        EXPECT_FALSE(model.Seats().Seat(model.PositionOf(chair)).readyMark) << chair;
    }
    EndDeal();
    model.ClearTable();
    for (int chair = 0; chair < kSeatCount; ++chair) EXPECT_FALSE(Ready(chair)) << chair;
}

// The mark belongs to the player and not to the chair: it goes when the player leaves, so the
// newcomer on chair 3 does not inherit it.
TEST_F(ReadyTest, APlayerWhoLeftAfterPressingStartIsNotReadyAnyMore) {
    Deal(ElevenCards());
    EndDeal();
    model.OnPlayerReady(3);
    model.OnSeatLeft(3);
    EXPECT_FALSE(model.Seats().Seat(model.PositionOf(3)).readyMark);
    model.ClearTable();
    model.OnSeatTaken(3, 4711, "newcomer");
    EXPECT_FALSE(Ready(3));
    EXPECT_FALSE(model.Seats().Seat(model.PositionOf(3)).ready);
}

// The server went away between deals: the marks it kept went with it, and there is nothing to
// start until the seat is entered again, when the start button comes back.
TEST_F(ReadyTest, ALostServerTakesTheMarksAndTheStartButtonAlong) {
    model.OnTableEntered(false);
    model.OnPlayerReady(2);
    model.OnStart();
    ASSERT_TRUE(Ready(0) && Ready(2));
    model.ShowServerAway();
    for (int chair = 0; chair < kSeatCount; ++chair) EXPECT_FALSE(Ready(chair)) << chair;
    EXPECT_FALSE(model.Controls().startShown);
    model.OnTableEntered(false);
    EXPECT_TRUE(model.Controls().startShown);
}

TEST_F(ReadyTest, FailedReadyRequestHandsTheRequestsTextOn) {
    model.OnTableEntered(false);
    requests.startOk = false;
    requests.startError = "房间已关闭";
    model.OnStart();
    const TableEvent* failed = Find(TableEventKind::StartFailed);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "房间已关闭");
    // A refused request leaves the own seat unmarked, and the click sound is not played either.
    EXPECT_FALSE(model.Seats().Seat(kOwnPosition).readyMark);
    EXPECT_FALSE(Heard(kSoundClick));
}

// The bridge's ready request through a real session whose connection is gone: the session's
// text must reach the model's failure event.
TEST_F(ReadyTest, SessionTextOfAFailedReadyRequestReachesTheTable) {
    protocol::ClientIdentity identity;
    identity.userId = 1001;
    identity.tableNo = 5;
    identity.chairNo = 0;
    protocol::CRoster roster;
    protocol::CRoundStatus round;
    protocol::SessionResult result;
    protocol::test::ScriptedConnection connection(identity, roster, round, result);
    protocol::SessionContext context{identity, roster, round, result, connection, {}};
    protocol::CTableSession session(context, {});
    CConnectionRequests bridged(connection, identity, nullptr);
    // The bridge keeps a plain pointer to the session. The session is declared first and so
    // outlives it.
    bridged.SetSession(&session);

    std::string error;
    // The first request, made while connected, shows that the later failure comes from the lost
    // connection and not from the setup.
    EXPECT_TRUE(bridged.StartGame(error));
    EXPECT_TRUE(error.empty());
    connection.connected = false;
    EXPECT_FALSE(bridged.StartGame(error));
    EXPECT_EQ(error, "与服务器连接断开。");

    // This second model writes to the fixture's trace, which is why Find can see its events.
    CTableModel table(trace, bridged, status);
    table.SetIdentity(0, false);
    table.OnTableEntered(false);
    table.OnStart();
    const TableEvent* failed = Find(TableEventKind::StartFailed);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "与服务器连接断开。");
    // The start button stays, so the player can try again.
    EXPECT_TRUE(table.Controls().startShown);
}

}  // namespace
}  // namespace kelt::table::testing
