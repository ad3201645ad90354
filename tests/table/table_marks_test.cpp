// The pass marks, places, counter, hint and play reasons as the model keeps them through a deal.
#include <gtest/gtest.h>

#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

const std::vector<std::int32_t> kHand = {C(0, "9"), C(1, "J"), C(2, "J"), C(3, "Q"), C(0, "4")};

TEST_F(TableModelTest, PassMarksAndPlacesFollowTheNotices) {
    DealAndBeginPlay(kHand, 1);        // own chair 0 at position 4; chair 1 is at position 0
    OtherPlays(1, {C(1, "8")}, 2, 0);  // chair 1 goes out first
    EXPECT_EQ(model.Marks().Place(0), 1);
    model.OnPassed(2, 3, false);
    model.OnPassed(3, 4, false);
    EXPECT_TRUE(model.Marks().Passed(1));
    EXPECT_TRUE(model.Marks().Passed(2));
    model.OnPassed(4, 0, true);  // all passed: chair 0 (the own seat) leads a new trick
    EXPECT_FALSE(model.Marks().Passed(1));
    EXPECT_FALSE(model.Marks().Passed(3));
    // The out seat's last play went with the trick.
    EXPECT_TRUE(model.Cards().PlayedCodes(0).empty());
    EXPECT_EQ(model.Marks().Place(0), 1);

    model.ClearSelection();
    requests.next = 1;
    requests.nextLeadsValue = false;
    model.OnQuickSelect(QuickSelectKind::Singles);  // 9, Q and 4: no pattern
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::NotAPattern);
    model.ClearSelection();
    requests.next = 2;
    model.OnHint();  // leading: the weakest single first
    EXPECT_EQ(model.Cards().SelectedCodes(), (std::vector<std::int32_t>{C(0, "4")}));
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::None);
    model.OnPlay();
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::NoSelection);
    EXPECT_EQ(model.Counter().Unseen(rules::kRankFour), 3);  // only the own 4 is known
    EXPECT_EQ(model.Counter().Unseen(5), 3);                 // the 8 chair 1 played

    model.OnPassed(1, 2, false);
    DealResult result;
    result.firstOut = 1;
    model.OnGameResult(result);
    EXPECT_FALSE(model.Marks().Passed(0));  // no pass mark beside the result
    EXPECT_EQ(model.Marks().Place(0), 1);   // the places stay for it
    model.ClearTable();
    EXPECT_FALSE(model.Marks().IsOut(0));
}

TEST_F(TableModelTest, HintFollowsTheTableAndGreysWhenNothingBeatsIt) {
    DealAndBeginPlay(kHand, 1);
    EXPECT_EQ(model.Counter().Unseen(RankOfCard(C(1, "J"))), 2);  // the own hand counts at once
    OtherPlays(1, {C(1, "10")}, 0);
    ASSERT_TRUE(model.HintAvailable());
    model.OnHint();
    EXPECT_EQ(model.Cards().SelectedCodes(), (std::vector<std::int32_t>{C(3, "Q")}));
    EXPECT_TRUE(model.Controls().playEnabled);
    model.OnHint();
    EXPECT_EQ(model.Cards().SelectedCodes().size(), 1u);
    EXPECT_EQ(RankOfCard(model.Cards().SelectedCodes()[0]), RankOfCard(C(1, "J")));

    model.ClearSelection();
    OtherPlays(1, {C(1, "A")}, 0);
    EXPECT_FALSE(model.HintAvailable());
    model.OnHint();
    EXPECT_FALSE(model.Cards().AnySelected());
    model.OnQuickSelect(QuickSelectKind::Pairs);
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::NotHigher);
}

TEST_F(TableModelTest, ReasonBeforeTheTurnAndBeforeThePlayPhase) {
    Deal(kHand, 0);  // the own chair is the banker: its turn, the decision still open
    model.OnQuickSelect(QuickSelectKind::Pairs);
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::NotPlayPhase);
    model.OnAutoPlayAllowed();
    requests.next = 1;
    model.OnPlay();
    model.OnQuickSelect(QuickSelectKind::Singles);
    EXPECT_EQ(model.CurrentPlayBlock(), PlayBlock::NotYourTurn);
}

}  // namespace
}  // namespace kelt::table::testing
