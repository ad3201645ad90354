/*
 * Drives the table model by hand and checks who may act, which requests go out and what ends up on
 * the table. A test sets the scene with Restore or Deal, then sets the answers the fake requests
 * will give, because the model uses them while it handles a play or a pass. The turn clock and the
 * waits advance here through direct OnTimer calls. Results are read from the model, from the calls
 * kept in `requests` and from the events kept in `trace`. The own seat is chair 0 at kOwnPosition;
 * seats and piles are indexed by position, so other chairs go through PositionOf.
 */
#include <gtest/gtest.h>

#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

// Five different ranks, so no pair can form and one picked card is a complete play. The 4 is the
// weakest.
const std::vector<std::int32_t> kHand = {C(0, "5"), C(1, "A"), C(2, "K"), C(0, "9"), C(3, "4")};
std::vector<std::int32_t> WithBlackFive() {
    std::vector<std::int32_t> hand = ElevenCards();
    // A card is replaced, not added, so the hand stays at the eleven cards of a full deal.
    hand[0] = rules::kBlackFive;
    return hand;
}

// Each tick takes one second off the clock. The limit of 60 ticks ends the loop when the clock
// does not reach zero, so a broken countdown fails the test instead of hanging it.
void RunClockOut(CTableModel& model) {
    for (int i = 0; i < 60 && model.Seats().Clock().secondsLeft > 0; ++i) {
        model.OnTimer(kTurnClockTimer);
    }
}

TEST_F(TableModelTest, OwnTimeOutWhileLeadingPlaysTheWeakestCard) {
    Restore(kHand);
    ASSERT_TRUE(model.Leading());
    RunClockOut(model);
    ASSERT_EQ(requests.played.size(), 1u);
    // A leader cannot pass, so the time-out has to send a card: of 5, A, K, 9 and 4 it picks the
    // 4.
    EXPECT_EQ(requests.played[0], (std::vector<std::int32_t>{C(3, "4")}));
    EXPECT_TRUE(Heard(kSoundClockBase + 6));
    EXPECT_TRUE(Heard(kSoundClockBase + 0));
}

TEST_F(TableModelTest, OwnTimeOutWhileFollowingPasses) {
    Restore(kHand, {C(1, "3")}, 4);
    ASSERT_FALSE(model.Leading());
    RunClockOut(model);
    EXPECT_EQ(requests.Count("pass"), 1);
    EXPECT_TRUE(requests.played.empty());
}

TEST_F(TableModelTest, SecondOwnTimeOutSwitchesAutoPlayOnWhenTheServerAsksForIt) {
    status.values[IRoundStatus::kAutoPlayAfterTimeouts] = 1;
    Restore(kHand, {C(1, "3")}, 4);
    RunClockOut(model);
    EXPECT_FALSE(model.AutoPlayOn());
    // The pass of chair 4 hands the turn back to chair 0 with a fresh clock. Without it there
    // would be no second time-out to count.
    model.OnPassed(4, 0, false);
    RunClockOut(model);
    EXPECT_TRUE(model.AutoPlayOn());
    EXPECT_EQ(requests.Count("auto-on"), 1);
    // The switch tells that the clock, not the player, turned it on.
    int byClock = 0;
    // Only events that switch auto-play on are summed, and their value is 1 when the clock did it.
    // A switch by the player would leave the sum at 0, a doubled event would make it 2.
    for (const TableEvent& e : trace.Events()) {
        if (e.kind == TableEventKind::AutoPlay && e.flag) {
            byClock += e.value;
        }
    }
    EXPECT_EQ(byClock, 1);
}

struct NeighbourCase {
    const char* name;
    bool leads;
    bool turnMovesOn;
    const char* expected;  // the request sent 5 s later, "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures; without
// it the struct would be shown as raw bytes.
void PrintTo(const NeighbourCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture is already a GoogleTest test class, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class TableSilentNeighbourTest : public TableModelTest,
                                 public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(TableSilentNeighbourTest, ActsForTheNextChairFiveSecondsAfterItsClockRanOut) {
    const NeighbourCase& c = GetParam();
    Restore(kHand);
    // The fake's reply to the own play names chair 1 as next, and `leads` decides whether that
    // chair opens a trick. Both must be set before OnPlay.
    requests.next = 1;
    requests.nextLeadsValue = c.leads;
    // Cards overlap with 15 pixels between their left edges, so 15 * slot + 5 falls in the strip
    // of that slot left uncovered. Slot 7, for example, is hit at x = 110.
    model.OnLButtonDown(true, 15 * model.Cards().LastPresent(kOwnPosition) + 5, 20);
    model.OnPlay();
    ASSERT_EQ(model.Seats().Clock().position, 0);
    RunClockOut(model);
    EXPECT_TRUE(TimerStarted(kSilentNeighbourTimer, 5000));
    // The pass moves the turn to chair 2 before the wait ends, so the timer below fires for a
    // chair that is no longer due.
    if (c.turnMovesOn)
        model.OnPassed(1, 2, false);
    // The own play is already in the list; remembering its length leaves just what the timer
    // sends.
    const std::size_t before = requests.calls.size();
    model.OnTimer(kSilentNeighbourTimer);
    const std::vector<std::string> sent(requests.calls.begin() + before, requests.calls.end());
    if (std::string(c.expected).empty()) {
        EXPECT_TRUE(sent.empty());
    } else {
        EXPECT_EQ(sent, (std::vector<std::string>{c.expected}));
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(TableCases, TableSilentNeighbourTest,
                         ::testing::Values(NeighbourCase{"leading", true, false, "play-for 1"},
                                           NeighbourCase{"following", false, false, "pass-for 1"},
                                           NeighbourCase{"turn_moved_on", false, true, ""}),
                         [](const ::testing::TestParamInfo<NeighbourCase>& param) {
                             return param.param.name;
                         });

TEST_F(TableModelTest, PassIsImpossibleWhileLeading) {
    Restore(kHand);
    EXPECT_FALSE(model.CanPass());
    // Called directly, past any button state: the model itself has to refuse.
    model.OnPass();
    EXPECT_EQ(requests.Count("pass"), 0);
}

TEST_F(TableModelTest, PlayMovesTheTurnAndLaysTheHandOutCentred) {
    Restore(kHand);
    requests.next = 1;
    requests.nextLeadsValue = false;
    model.OnLButtonDown(true, 15 * SlotOf(C(2, "K")) + 5, 20);
    model.OnPlay();
    EXPECT_EQ(model.Seats().Clock().position, 0);
    EXPECT_EQ(model.Cards().HandCount(kOwnPosition), 4);
    // Four cards in eleven slots start at (11 - 4) / 2 = 3, rounded down, and fill slots 3 to 6.
    EXPECT_EQ(model.Cards().FirstPresent(kOwnPosition), 3);
    EXPECT_EQ(model.Cards().PlayedCodes(kOwnPosition), (std::vector<std::int32_t>{C(2, "K")}));
    EXPECT_FALSE(model.Controls().playShown);
}

TEST_F(TableModelTest, RejectedPlayIsRetriedOnceWithTheServersCardsThenResyncs) {
    Restore(kHand);
    // Both attempts are refused. The K goes out first, the retry sends the 9 from the refusal, and
    // the second refusal leads to a status fetch instead of a third play.
    requests.playRejects = 2;
    requests.rejectHand = {C(0, "9")};
    requests.fetchOk = true;
    model.OnLButtonDown(true, 15 * SlotOf(C(2, "K")) + 5, 20);
    model.OnPlay();
    ASSERT_EQ(requests.played.size(), 2u);
    EXPECT_EQ(requests.played[1], (std::vector<std::int32_t>{C(0, "9")}));
    EXPECT_EQ(requests.Count("fetch"), 1);
}

// A pass the server did not answer: without the status the client starts again, unless the
// connection itself ended under it (taken over, or the server gone). Then the deal stays running
// for the lost-connection notice, which tells it as a broken deal.
TEST_F(TableModelTest, FailedPassWithoutStatusRestartsTheClientUnlessTheConnectionEnded) {
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "connection ended" : "connection open");
        // Both rounds share one fixture; a fresh fake keeps the first round's counts and failure
        // flags out of the second.
        requests = FakeRequests{};
        Restore(kHand, {C(1, "3")}, 4);
        requests.passOk = false;
        requests.fetchOk = false;
        requests.ended = ended;
        model.OnPass();
        EXPECT_EQ(requests.Count("fetch"), ended ? 0 : 1);
        EXPECT_EQ(requests.Count("restart"), ended ? 0 : 1);
        EXPECT_EQ(model.DealRunning(), ended);
    }
}

TEST_F(TableModelTest, ClearFlagEmptiesTheOtherPilesBeforeTheNewOne) {
    Restore(kHand);
    requests.next = 1;
    model.OnLButtonDown(true, 15 * SlotOf(C(3, "4")) + 5, 20);
    model.OnPlay();
    OtherPlays(1, {C(0, "6")}, 2);
    CardsPlayedNotice notice;
    notice.chair = 2;
    notice.nextChair = 3;
    notice.nextLeads = false;
    notice.cardsLeft = 9;
    // By now the own seat and chair 1 both have cards lying. The clearing has to come before the 7
    // is laid, or the new pile would go with the old ones.
    notice.clearOthers = true;
    notice.cards = {C(1, "7")};
    model.OnCardsPlayed(notice);
    for (int p = 0; p < kSeatCount; ++p) {
        if (p == model.PositionOf(2)) {
            EXPECT_EQ(model.Cards().PlayedCodes(p), (std::vector<std::int32_t>{C(1, "7")}));
        } else {
            EXPECT_TRUE(model.Cards().PlayedCodes(p).empty()) << "position " << p;
        }
    }
    EXPECT_EQ(model.Cards().HandCount(model.PositionOf(2)), 9);
    EXPECT_EQ(model.LastPlayer(), model.PositionOf(2));
}

TEST_F(TableModelTest, PlayingTheBlackFiveMarksTheSeatAndItsSide) {
    Deal(ElevenCards(), 1);
    // Ends the decision wait, so the play below falls in the play phase.
    model.OnAutoPlayAllowed();
    OtherPlays(3, {rules::kBlackFive}, 4);
    const int position = model.PositionOf(3);
    EXPECT_TRUE(model.Seats().Seat(position).blackFive);
    EXPECT_TRUE(model.Seats().Seat(position).bankerSide);
    EXPECT_TRUE(model.SideFlags()[position]);
    EXPECT_TRUE(model.SideFlags()[model.PositionOf(1)]);  // the banker
    EXPECT_FALSE(model.SideFlags()[kOwnPosition]);
}

TEST_F(TableModelTest, OwnBlackFiveIsAskedAndAnsweringBeginsThePlayPhase) {
    Deal(WithBlackFive(), 1);
    ASSERT_TRUE(model.AwaitingBlackFive());
    EXPECT_FALSE(model.PlayPhase());
    model.AnswerBlackFive(true);
    EXPECT_EQ(requests.Count("show-five"), 1);
    EXPECT_TRUE(model.PlayPhase());
    EXPECT_TRUE(model.Seats().Seat(kOwnPosition).blackFive);
    // The whole value is compared, so the decision state must be replaced by the play bit and not
    // merely joined by it.
    EXPECT_EQ(status.values[IRoundStatus::kStateFlags], IRoundStatus::kPlayBit);
}

// The connection lost within the black-five wait: nothing of the dead deal comes back later,
// neither the play phase from the wait's end nor an answer from a question still open.
TEST_F(TableModelTest, ResetInTheBlackFiveWaitStopsItsTimerAndDropsTheQuestion) {
    Deal(WithBlackFive(), 1);
    ASSERT_TRUE(model.AwaitingBlackFive());
    model.OnConnectionLost();
    EXPECT_TRUE(std::any_of(trace.Events().begin(), trace.Events().end(), [](const TableEvent& e) {
        return e.kind == TableEventKind::StopTimer && e.id == kDecisionWaitTimer;
    }));
    EXPECT_FALSE(model.AwaitingBlackFive());
    EXPECT_FALSE(model.Controls().decisionWaitShown);
    // A tick may arrive although the timer was stopped, and an answer may come from a box still
    // open. Both are delivered here and must change nothing.
    model.OnTimer(kDecisionWaitTimer);
    model.AnswerBlackFive(true);
    EXPECT_FALSE(model.PlayPhase());
    EXPECT_EQ(status.values[IRoundStatus::kStateFlags] & IRoundStatus::kPlayBit, 0);
    EXPECT_EQ(requests.Count("show-five"), 0);
    EXPECT_FALSE(model.DealRunning());
}

TEST_F(TableModelTest, DecisionTimerBeginsThePlayPhaseWhenNobodyAnswered) {
    Deal(ElevenCards(), 1);
    EXPECT_TRUE(TimerStarted(kDecisionWaitTimer, 10000));
    model.OnTimer(kDecisionWaitTimer);
    EXPECT_TRUE(model.PlayPhase());
    EXPECT_FALSE(model.Controls().decisionWaitShown);
}

}  // namespace
}  // namespace kelt::table::testing

namespace kelt::table::testing {
namespace {

TEST_F(TableModelTest, NotificationsForAChairOutOfRangeOnlyMoveTheTurn) {
    Restore(kHand);
    // Valid chairs are 0 to 4. The bad ones lie on both sides, and 5 is the first past the end.
    OtherPlays(7, {C(0, "6")}, 0);
    model.OnPassed(-1, 0, false);
    model.OnHandShown(9, std::vector<std::int32_t>{C(0, "6")});
    model.OnBlackFiveShown(5);
    for (int p = 0; p < kSeatCount; ++p) {
        EXPECT_TRUE(model.Cards().PlayedCodes(p).empty());
        EXPECT_FALSE(model.Seats().Seat(p).blackFive);
    }
    // The next chair is still honoured when the acting one is invalid. The restored lead is gone
    // as well, since the notice says chair 0 follows.
    EXPECT_EQ(model.Seats().Clock().position, kOwnPosition);
    EXPECT_FALSE(model.Leading());
}

TEST_F(TableModelTest, ReplayTraceListsEveryMoveOnceInOrder) {
    Restore(kHand);
    // The turn goes to whichever chair the reply names, here 4 and later 3, not to a neighbour the
    // model works out.
    requests.next = 4;
    model.OnLButtonDown(true, 15 * SlotOf(C(3, "4")) + 5, 20);
    model.OnPlay();
    // The own play was recorded when it was sent, so this echo must not add a second entry. Its
    // last argument is the cards left: 5 - 1 = 4.
    OtherPlays(0, {C(3, "4")}, 4, 4);  // the server relays the own play back
    OtherPlays(4, {C(0, "6")}, 3);
    model.OnPassed(3, 2, false);
    EXPECT_EQ(trace.Moves(),
              (std::vector<std::string>{"play 0 " + std::to_string(C(3, "4")),
                                        "play 4 " + std::to_string(C(0, "6")), "pass 3"}));
    const std::vector<std::string> lines = trace.Lines(true);
    // rfind with position 0 tests for a prefix, so a line is rejected only when it begins with one
    // of these words.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("sound", 0) == 0 || line.rfind("redraw", 0) == 0;
    }));
}

}  // namespace
}  // namespace kelt::table::testing
