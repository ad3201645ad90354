/*
 * Checks that the model can rebuild the table from the server's status, and what follows from it:
 * resync, auto-play, watching and the result of a deal. Most tests fill the status values first
 * and then call Restore, because the restore reads them; values set later count only for a later
 * fetch or restore. Seats are stored by position, so chairs go through PositionOf, and the own
 * seat is chair 0.
 */
#include <gtest/gtest.h>

#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

TEST_F(TableModelTest, RestoreWithoutARunningDealShowsAFullDeckAndNoClock) {
    status.values[IRoundStatus::kStateFlags] = 0;
    // A chair to move is given, yet without a running deal it must not start a clock.
    status.values[IRoundStatus::kChairToMove] = 0;
    model.RestoreTable();
    for (const CardSlot& slot : model.Cards().Deck()) EXPECT_TRUE(slot.present);
    EXPECT_FALSE(model.Seats().Clock().visible);
    EXPECT_FALSE(model.DealRunning());
    EXPECT_FALSE(model.Controls().playShown);
}

TEST_F(TableModelTest, RestoreOfARunningDealRebuildsHandsPileTurnAndSeats) {
    status.values[IRoundStatus::kExitRequestsAllowed] = 2;
    status.values[IRoundStatus::kExitRequestsMade] = 1;
    // Auto-play switches are stored one per chair from kAutoPlayFirst on, so this is chair 3's.
    status.values[IRoundStatus::kAutoPlayFirst + 3] = 1;
    status.values[IRoundStatus::kBlackFiveShownA] = 1;
    status.values[IRoundStatus::kBlackFiveChair] = 2;
    Restore({C(0, "4"), C(0, "5"), C(0, "K")}, {C(2, "9"), C(3, "9")}, 4, 1);

    EXPECT_EQ(model.Cards().HandCodes(kOwnPosition),
              (std::vector<std::int32_t>{C(0, "5"), C(0, "K"), C(0, "4")}));
    // Three cards in eleven slots are centred from (11 - 3) / 2 = 4.
    EXPECT_EQ(model.Cards().FirstPresent(kOwnPosition), 4);
    EXPECT_EQ(model.Cards().HandCount(model.PositionOf(2)), 8);
    EXPECT_EQ(model.Cards().PlayedCodes(model.PositionOf(4)),
              (std::vector<std::int32_t>{C(2, "9"), C(3, "9")}));
    EXPECT_EQ(model.LastPlayer(), model.PositionOf(4));
    for (const CardSlot& slot : model.Cards().Deck()) EXPECT_FALSE(slot.present);

    EXPECT_EQ(model.Seats().Clock().position, kOwnPosition);
    EXPECT_EQ(model.Seats().Clock().secondsLeft, 20);
    // Chair 4's pair of 9s is still to be beaten, which is also why passing is enabled below.
    EXPECT_FALSE(model.Leading());
    EXPECT_TRUE(model.DealRunning());
    EXPECT_TRUE(model.PlayPhase());
    // Two requests allowed less one already made.
    EXPECT_EQ(model.ExitRequestsLeft(), 1);
    EXPECT_TRUE(model.Controls().playShown);
    EXPECT_TRUE(model.Controls().passEnabled);
    EXPECT_TRUE(model.Seats().Seat(model.PositionOf(3)).autoPlay);
    EXPECT_TRUE(model.Seats().Seat(model.PositionOf(1)).bankerSide);
    EXPECT_TRUE(model.Seats().Seat(model.PositionOf(2)).blackFive);
    // The banker's side is chair 1, the banker, and chair 2, who showed the black five. The flags
    // are indexed by position, not by chair.
    EXPECT_TRUE(model.SideFlags()[model.PositionOf(1)]);
    EXPECT_TRUE(model.SideFlags()[model.PositionOf(2)]) << "the partner who showed the black five";
    EXPECT_FALSE(model.SideFlags()[model.PositionOf(3)]);
    EXPECT_FALSE(model.SideFlags()[kOwnPosition]);
    EXPECT_TRUE(TimerStarted(kTurnClockTimer, 1000));
}

// A resync keeps the server's auto-play switch: the status it fetches still holds it, so
// auto-play comes back on.
TEST_F(TableModelTest, AutoPlaySurvivesAResync) {
    Restore({C(0, "4"), C(0, "K")}, {C(1, "3")}, 4);
    model.OnAutoPlayOn();
    ASSERT_EQ(requests.Count("auto-on"), 1);
    // The status the server sends back, with its auto-play switch still on.
    status.values[IRoundStatus::kStateFlags] = 1 | IRoundStatus::kTrickBit;
    status.values[IRoundStatus::kAutoPlayFirst + 0] = 1;
    // Dropping the earlier calls leaves only those of the resync to be searched.
    requests.calls.clear();
    // The refused pass is what makes the model fetch the status again.
    requests.passOk = false;
    model.OnPass();
    const auto fetch = std::find(requests.calls.begin(), requests.calls.end(), "fetch");
    ASSERT_NE(fetch, requests.calls.end());
    // The search stops at the fetch and returns it when no "auto-off" came before.
    EXPECT_EQ(std::find(requests.calls.begin(), fetch, "auto-off"), fetch)
        << "the switch must not be turned off before the status is fetched";
    EXPECT_EQ(requests.calls.back(), "auto-on");
    EXPECT_TRUE(model.AutoPlayOn());
}

// The exit vote calls for attention even when the table's sounds are silenced.
TEST_F(TableModelTest, ExitVoteSoundIsPlayedDirect) {
    Restore({C(0, "4"), C(0, "K")});
    model.OnAskExit(2002, 2, 5, "reason");
    EXPECT_TRUE(std::any_of(trace.Events().begin(), trace.Events().end(), [](const TableEvent& e) {
        return e.kind == TableEventKind::PlaySound && e.id == kSoundAsked &&
               e.value == kDirectSound;
    }));
}

TEST_F(TableModelTest, RestoreSwitchesAutoPlayBackOnWhenItWasOn) {
    status.values[IRoundStatus::kAutoPlayFirst + 0] = 1;
    Restore({C(0, "4")});
    EXPECT_TRUE(model.AutoPlayOn());
    EXPECT_TRUE(model.Controls().autoPlayOffShown);
}

TEST_F(TableModelTest, RestoreWithTheChairToMoveOutOfRangeShowsNoClockAndNoControls) {
    // A valid restore comes first, so the second one must also leave nothing behind from it.
    Restore({C(0, "4"), C(0, "K")});
    model.ResetTable();
    status.values[IRoundStatus::kStateFlags] = 1;
    status.values[IRoundStatus::kChairToMove] = 7;
    model.RestoreTable();
    EXPECT_EQ(model.Seats().Clock().position, -1);
    EXPECT_FALSE(model.Seats().Clock().visible);
    EXPECT_FALSE(model.Controls().playShown);
    // At one tick a second, 40 ticks are twice the 20 seconds of a turn, so any play or pass on
    // timeout would have shown up.
    for (int i = 0; i < 40; ++i) model.OnTimer(kTurnClockTimer);
    EXPECT_TRUE(requests.played.empty());
    EXPECT_EQ(requests.Count("pass"), 0);
}

// A watcher sees how many cards the hand holds but not which ones. Nor may the restore send a
// request that switches the player's auto-play off.
TEST_F(TableModelTest, WatcherRestoreShowsHiddenHandsAndNoControls) {
    model.SetIdentity(0, true);
    Restore({C(0, "4"), C(0, "K")});
    EXPECT_FALSE(model.Cards().IsHandRevealed(kOwnPosition));
    EXPECT_EQ(model.Cards().HandCount(kOwnPosition), 2);
    EXPECT_FALSE(model.Controls().playShown);
    EXPECT_EQ(requests.Count("auto-off"), 0);
}

TEST_F(TableModelTest, ResultRevealsEveryHandAndTheTableClearsAfterwards) {
    Restore({C(0, "4"), C(0, "K")});
    DealResult result;
    result.flags = 0x1 | 0x20000;
    result.points = {-2, 4, 2, -2, -2};
    for (auto& hand : result.remaining) hand = EmptyCardList();
    result.remaining[0] = ToCardList(std::vector<std::int32_t>{C(0, "4"), C(0, "K")});
    result.remaining[2] = EmptyCardList();
    // Chair 3 is left holding the black five, so revealing its hand also marks the seat as its
    // holder.
    result.remaining[3] = ToCardList(std::vector<std::int32_t>{rules::kBlackFive});
    model.OnGameResult(result);
    EXPECT_TRUE(Heard(kSoundLose));
    EXPECT_FALSE(model.DealRunning());
    EXPECT_TRUE(model.Cards().IsHandRevealed(model.PositionOf(3)));
    EXPECT_EQ(model.Cards().HandCodes(model.PositionOf(3))[0], rules::kBlackFive);
    EXPECT_TRUE(model.Seats().Seat(model.PositionOf(3)).blackFive);
    EXPECT_EQ(requests.Count("auto-off"), 2);  // play phase restored, then the reset

    // Clearing comes after the result and brings the start button back; a start request that
    // succeeds then sets the own mark and hides the button.
    model.ClearTable();
    EXPECT_EQ(model.Cards().HandCount(kOwnPosition), 0);
    EXPECT_TRUE(model.Controls().startShown);
    model.OnStart();
    EXPECT_EQ(requests.Count("start"), 1);
    EXPECT_TRUE(model.Seats().Seat(kOwnPosition).readyMark);
    EXPECT_FALSE(model.Controls().startShown);
}

}  // namespace
}  // namespace kelt::table::testing
