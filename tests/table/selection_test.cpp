/*
 * Drives the table model with mouse presses, sweeps and quick-select buttons and checks which
 * cards of the own hand end up selected. The fixture first puts a hand on the table, either as a
 * fresh deal or as a restored one; the test then acts on slots by x coordinate and reads back the
 * slots or card codes. Further cases check when a selection may be played: only in the play phase,
 * and when following only if it beats the last play.
 */
#include <gtest/gtest.h>

#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

// Own hand of eleven sorted cards; slot k is hit at x = 15k + 5 (the spacing is 15).
const std::vector<std::int32_t> kHand = {C(0, "5"), C(1, "3"), C(2, "2"), C(0, "A"),
                                         C(1, "K"), C(2, "Q"), C(3, "J"), C(0, "10"),
                                         C(1, "9"), C(2, "8"), C(3, "7")};

int X(int slot) {
    return 15 * slot + 5;
}

// Walks the slots from left to right, so the result is ascending whatever the direction of the
// sweep: the path 6, 5, 4 is expected as 4, 5, 6.
std::vector<int> SelectedSlots(const CTableModel& model) {
    std::vector<int> slots;
    const SlotRow& hand = model.Cards().Hand(kOwnPosition);
    for (int k = 0; k < kHandSlots; ++k) {
        if (hand[k].selected)
            slots.push_back(k);
    }
    return slots;
}

struct SweepCase {
    const char* name;
    std::vector<int> path;  // slots entered, the first one pressed
    std::vector<int> selected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.name;
}

class TableSweepTest : public TableModelTest, public ::testing::WithParamInterface<SweepCase> {};

// The button stays down through the whole path. Going on in the first direction selects each card
// entered; turning back drops the card just left. For 2, 3, 2, 1 the return to 2 drops 3, and
// entering 1 drops 2 without selecting 1, so nothing is left.
TEST_P(TableSweepTest, TogglesEnteredCardsAndTakesThemBackAgainstTheDirection) {
    DealAndBeginPlay(kHand);
    const SweepCase& c = GetParam();
    model.OnLButtonDown(true, X(c.path[0]), 20);
    for (std::size_t i = 1; i < c.path.size(); ++i) model.OnMouseMove(true, X(c.path[i]), 20, true);
    EXPECT_EQ(SelectedSlots(model), c.selected);
}

INSTANTIATE_TEST_SUITE_P(TableSweeps, TableSweepTest,
                         ::testing::Values(SweepCase{"right", {2, 3, 4, 5}, {2, 3, 4, 5}},
                                           SweepCase{"right_and_back", {2, 3, 4, 5, 4, 3, 2}, {2}},
                                           SweepCase{"left", {6, 5, 4}, {4, 5, 6}},
                                           SweepCase{"left_and_back", {6, 5, 4, 5}, {5, 6}},
                                           SweepCase{"back_past_the_start", {2, 3, 2, 1}, {}}),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                             // Becomes the suffix of the test name, so case names must be unique
                             // and made of letters, digits and underscores only.
                             return param.param.name;
                         });

TEST_F(TableModelTest, SelectedCardStandsHigherAndMovingWithoutButtonSelectsNothing) {
    DealAndBeginPlay(kHand);
    model.OnLButtonDown(true, X(3), 50);
    // The coordinate grows downwards: a selected card stands at 0 and an unselected one
    // kSelectedLift lower, which the last check confirms after the right button has cleared the
    // selection.
    EXPECT_EQ(model.Cards().Hand(kOwnPosition)[3].y, 0);
    model.OnMouseMove(true, X(4), 50, false);
    EXPECT_EQ(SelectedSlots(model), (std::vector<int>{3}));
    model.OnRButtonDown(false, 0, 0);
    EXPECT_TRUE(SelectedSlots(model).empty());
    EXPECT_EQ(model.Cards().Hand(kOwnPosition)[3].y, CCardTable::kSelectedLift);
}

TEST_F(TableModelTest, BeforeThePlayPhaseASelectionBeepsAndCannotBePlayed) {
    Deal(kHand);  // own chair is the banker: own turn, but nobody decided on the black five yet
    ASSERT_FALSE(model.PlayPhase());
    model.OnLButtonDown(true, X(10), 20);
    EXPECT_TRUE(Heard(kSoundNotYet));
    EXPECT_FALSE(model.Controls().playEnabled);
    model.OnPlay();
    EXPECT_EQ(requests.Count("play"), 0);

    // The card picked too early is still selected, so once the play phase begins it can be played
    // without a second press.
    model.OnAutoPlayAllowed();
    EXPECT_TRUE(model.IsValidPlay());
    model.OnPlay();
    EXPECT_EQ(requests.played, (std::vector<std::vector<std::int32_t>>{{C(3, "7")}}));
}

TEST_F(TableModelTest, FollowingNeedsAHigherPlayOfTheSameKind) {
    Restore({C(0, "9"), C(1, "9"), C(2, "K"), C(3, "4")}, {C(0, "10")}, 4);
    EXPECT_TRUE(model.CanPass());
    // A short hand does not begin at slot 0, so the slot is looked up from the card instead of
    // being taken from its index in the list.
    model.OnLButtonDown(true, X(SlotOf(C(3, "4"))), 20);
    EXPECT_FALSE(model.IsValidPlay());
    // Without this the king would join the 4 still selected, and the two together would be judged
    // as one play.
    model.ClearSelection();
    model.OnLButtonDown(true, X(SlotOf(C(2, "K"))), 20);
    EXPECT_TRUE(model.IsValidPlay());
    EXPECT_TRUE(model.Controls().playEnabled);
}

struct QuickCase {
    const char* name;
    std::vector<std::int32_t> hand;
    QuickSelectKind kind;
    std::vector<std::int32_t> selected;
};

void PrintTo(const QuickCase& c, std::ostream* os) {
    *os << c.name;
}

class TableQuickSelectTest : public TableModelTest,
                             public ::testing::WithParamInterface<QuickCase> {};

TEST_P(TableQuickSelectTest, PicksByRankCountAndASecondPressClears) {
    const QuickCase& c = GetParam();
    Restore(c.hand);
    model.OnQuickSelect(c.kind);
    EXPECT_EQ(Sorted(model.Cards().SelectedCodes()), Sorted(c.selected));
    model.OnQuickSelect(c.kind);
    EXPECT_TRUE(model.Cards().SelectedCodes().empty());
}

// Ranks are picked by their exact count: the three 5s give no pair and the 3s no singles, so each
// button finds one group here.
const std::vector<std::int32_t> k335559 = {C(0, "3"), C(1, "3"), C(0, "5"),
                                           C(1, "5"), C(2, "5"), C(0, "9")};
const std::vector<std::int32_t> kSevensAndTwos = {C(0, "7"), C(1, "7"), C(2, "7"), C(3, "7"),
                                                  C(0, "2"), C(1, "2"), C(2, "2"), C(0, "K")};

INSTANTIATE_TEST_SUITE_P(
    TableKinds, TableQuickSelectTest,
    ::testing::Values(
        QuickCase{"pairs", k335559, QuickSelectKind::Pairs, {C(0, "3"), C(1, "3")}},
        QuickCase{"triples", k335559, QuickSelectKind::Triples, {C(0, "5"), C(1, "5"), C(2, "5")}},
        QuickCase{"singles", k335559, QuickSelectKind::Singles, {C(0, "9")}},
        QuickCase{"bombs_with_three_twos",
                  kSevensAndTwos,
                  QuickSelectKind::Bombs,
                  {C(0, "7"), C(1, "7"), C(2, "7"), C(3, "7"), C(0, "2"), C(1, "2"), C(2, "2")}}),
    [](const ::testing::TestParamInfo<QuickCase>& param) { return param.param.name; });

TEST_F(TableModelTest, AnotherQuickSelectButtonReplacesTheSelection) {
    Restore(k335559);
    model.OnQuickSelect(QuickSelectKind::Pairs);
    model.OnQuickSelect(QuickSelectKind::Singles);
    EXPECT_EQ(model.Cards().SelectedCodes(), (std::vector<std::int32_t>{C(0, "9")}));
    // The toggles are indexed with singles at 0 and pairs at 1; only the button pressed last stays
    // down.
    EXPECT_FALSE(model.QuickSelectToggles()[1]);
    EXPECT_TRUE(model.QuickSelectToggles()[0]);
}

}  // namespace
}  // namespace kelt::table::testing
