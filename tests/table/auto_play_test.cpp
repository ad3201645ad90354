/*
 * Checks how the table acts without the player's help: the search for a play that beats the last
 * one, the auto-play step, and the automatic pass. The search runs on a bare CCardTable with a
 * callback that judges the candidates. The other tests put a deal on the fixture's model, usually
 * with Restore, then read the requests, sounds and timers it leaves behind.
 */
#include <gtest/gtest.h>

#include "table/beating_play.h"
#include "table_fixture.h"

namespace kelt::table::testing {
namespace {

struct SearchCase {
    const char* name;
    std::vector<std::int32_t> hand;  // strongest first, as the hand is sorted
    std::vector<std::int32_t> lastPlay;
    // The candidates in the order tried (repeats of the same candidate folded together).
    std::vector<std::vector<std::int32_t>> tried;
};

// GoogleTest finds this overload through the type's namespace and prints the case name on a
// failure instead of the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class TableFindBeatingPlayTest : public ::testing::TestWithParam<SearchCase> {};

// Refusing every candidate drives the search to its end, so its whole order can be compared. Cards
// within a candidate are sorted on both sides, so their order does not count.
TEST_P(TableFindBeatingPlayTest, TriesCandidatesFromTheWeakestUp) {
    const SearchCase& c = GetParam();
    CCardTable cards;
    cards.LayoutNewDeal(false);
    cards.SetHandCount(kOwnPosition, static_cast<int>(c.hand.size()), c.hand);
    std::vector<std::vector<std::int32_t>> tried;
    // The search selects a candidate's cards on the table before it calls back, so the selection
    // shows what is on offer. Returning false asks for the next one.
    auto reject = [&] {
        std::vector<std::int32_t> selection = cards.SelectedCodes();
        std::sort(selection.begin(), selection.end());
        // Only a repeat directly after itself is folded: the lone 7 in the single case turns up in
        // two passes and is listed twice.
        if (tried.empty() || tried.back() != selection)
            tried.push_back(selection);
        return false;
    };
    std::vector<std::int32_t> codes;
    EXPECT_FALSE(FindBeatingPlay(cards, ToCardList(c.lastPlay), reject, codes));
    std::vector<std::vector<std::int32_t>> expected = c.tried;
    for (auto& e : expected) std::sort(e.begin(), e.end());
    EXPECT_EQ(tried, expected);
    // A failed search has to take back its last candidate, or those cards would stay selected.
    EXPECT_FALSE(cards.AnySelected());

    // Accepting the first candidate leaves it selected and returns it.
    if (!expected.empty()) {
        auto accept = [] { return true; };
        ASSERT_TRUE(FindBeatingPlay(cards, ToCardList(c.lastPlay), accept, codes));
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, expected.front());
    }
}

// Against the 6, the first pass tries the ranks held once (7, K, 5) and the second walks the whole
// hand from its weak end. Against a pair, ranks held exactly twice come first, then whole groups
// of three and four. A run gets only the first window above the last play: J Q K but not Q K A, 9
// 9 10 10 but not 10 10 J J.
INSTANTIATE_TEST_SUITE_P(
    TableSearches, TableFindBeatingPlayTest,
    ::testing::Values(
        SearchCase{"single_alone_ranks_then_any_card",
                   {C(0, "5"), C(0, "2"), C(1, "2"), C(0, "K"), C(0, "9"), C(1, "9"), C(0, "7")},
                   {C(2, "6")},
                   {{C(0, "7")},
                    {C(0, "K")},
                    {C(0, "5")},
                    {C(0, "7")},
                    {C(1, "9")},
                    {C(0, "9")},
                    {C(0, "K")},
                    {C(1, "2")},
                    {C(0, "2")},
                    {C(0, "5")}}},
        SearchCase{"pair_then_triples_then_fours",
                   {C(0, "3"), C(1, "3"), C(2, "3"), C(0, "K"), C(1, "K"), C(0, "9"), C(1, "9"),
                    C(2, "9"), C(3, "9"), C(0, "7"), C(1, "7")},
                   {C(2, "6"), C(3, "6")},
                   {{C(0, "7"), C(1, "7")},
                    {C(0, "K"), C(1, "K")},
                    {C(0, "3"), C(1, "3"), C(2, "3")},
                    {C(0, "9"), C(1, "9"), C(2, "9"), C(3, "9")}}},
        SearchCase{"straight_first_higher_window_only",
                   {C(0, "A"), C(0, "K"), C(0, "Q"), C(0, "J"), C(0, "9"), C(0, "4"), C(1, "4")},
                   {C(1, "6"), C(1, "7"), C(1, "8")},
                   {{C(0, "J"), C(0, "Q"), C(0, "K")}}},
        SearchCase{"pair_run",
                   {C(0, "J"), C(1, "J"), C(0, "10"), C(1, "10"), C(0, "9"), C(1, "9"), C(0, "4")},
                   {C(2, "7"), C(3, "7"), C(2, "8"), C(3, "8")},
                   {{C(0, "9"), C(1, "9"), C(0, "10"), C(1, "10")}}},
        SearchCase{"nothing_against_a_bomb",
                   {C(0, "5"), C(0, "3"), C(1, "3"), C(2, "3")},
                   {C(0, "6"), C(1, "6"), C(2, "6"), C(3, "6")},
                   {}}),
    [](const ::testing::TestParamInfo<SearchCase>& param) { return param.param.name; });

TEST_F(TableModelTest, AutoPlayLeadingPlaysTheWholeHandWhenItIsOnePlay) {
    Restore({C(0, "9"), C(1, "9")});
    model.AutoPlayStep();
    ASSERT_EQ(requests.played.size(), 1u);
    EXPECT_EQ(Sorted(requests.played[0]), Sorted({C(0, "9"), C(1, "9")}));
}

// These three cards do not form one play, so a single goes out. The 5 is the strongest rank and
// the 4 the weakest.
TEST_F(TableModelTest, AutoPlayLeadingOtherwisePlaysTheWeakestCard) {
    Restore({C(0, "5"), C(0, "K"), C(1, "4")});
    model.AutoPlayStep();
    ASSERT_EQ(requests.played.size(), 1u);
    EXPECT_EQ(requests.played[0], (std::vector<std::int32_t>{C(1, "4")}));
}

struct FollowCase {
    const char* name;
    std::vector<std::int32_t> hand;
    bool partnerPlayed;  // the last play came from the own side
    bool noPartner;
    std::vector<std::int32_t> expectedPlay;  // empty: a pass
};

void PrintTo(const FollowCase& c, std::ostream* os) {
    *os << c.name;
}

class TableAutoFollowTest : public TableModelTest,
                            public ::testing::WithParamInterface<FollowCase> {};

TEST_P(TableAutoFollowTest, PassesOnTheOwnSideUnlessTheHandGoesOutOrThereIsNoPartner) {
    const FollowCase& c = GetParam();
    // Chair 4 played an 8. Own side: chair 4 is the banker and the own seat showed the black
    // five. Other side: the own chair is the banker.
    if (c.partnerPlayed)
        model.OnBlackFiveShown(0);
    // The last two arguments are the chair that made the last play and the banker's chair.
    Restore(c.hand, {C(1, "8")}, 4, c.partnerPlayed ? 4 : 0);
    if (c.noPartner)
        model.OnTableFlag();
    model.AutoPlayStep();
    if (c.expectedPlay.empty()) {
        EXPECT_EQ(requests.Count("pass"), 1);
        EXPECT_TRUE(requests.played.empty());
    } else {
        ASSERT_EQ(requests.played.size(), 1u);
        EXPECT_EQ(Sorted(requests.played[0]), Sorted(c.expectedPlay));
    }
}

// With A, J and 4 against an 8, the J is the weakest card that wins, so the A is kept. A lone A
// may beat the partner because it empties the hand.
INSTANTIATE_TEST_SUITE_P(
    TableCases, TableAutoFollowTest,
    ::testing::Values(
        FollowCase{"opponent_beaten_by_weakest_higher",
                   {C(0, "A"), C(0, "J"), C(1, "4")},
                   false,
                   false,
                   {C(0, "J")}},
        FollowCase{"partner_not_beaten", {C(0, "A"), C(0, "J"), C(1, "4")}, true, false, {}},
        FollowCase{"no_partner_flag_beats_anyway",
                   {C(0, "A"), C(0, "J"), C(1, "4")},
                   true,
                   true,
                   {C(0, "J")}},
        FollowCase{"whole_hand_goes_out_over_partner", {C(0, "A")}, true, false, {C(0, "A")}},
        FollowCase{"nothing_higher_passes", {C(0, "7"), C(1, "4")}, false, false, {}}),
    [](const ::testing::TestParamInfo<FollowCase>& param) { return param.param.name; });

// The flags change after the restore, so the step must read them from the status when it runs;
// otherwise the lone 9 would be led.
TEST_F(TableModelTest, AutoPlayWaitsForThePlayBit) {
    Restore({C(0, "9")});
    status.values[IRoundStatus::kStateFlags] = 1;
    model.AutoPlayStep();
    EXPECT_TRUE(requests.played.empty());
}

TEST_F(TableModelTest, HopelessHandPassesTwoSecondsAfterItsTurnBegins) {
    Restore({C(0, "9"), C(1, "K"), C(2, "A")});
    requests.next = 1;
    // Slots are 15 pixels apart, so 5 pixels in lands on the strip of the 9 itself.
    model.OnLButtonDown(true, 15 * SlotOf(C(0, "9")) + 5, 20);
    model.OnPlay();
    // Chair 1 lays three cards and the turn returns to chair 0, whose two remaining cards cannot
    // answer a run of three.
    OtherPlays(1, {C(0, "6"), C(0, "7"), C(0, "8")}, 0);
    EXPECT_TRUE(TimerStarted(kAutoPassTimer, 2000));
    EXPECT_EQ(requests.Count("pass"), 0);
    model.OnTimer(kAutoPassTimer);
    EXPECT_EQ(requests.Count("pass"), 1);
}

TEST_F(TableModelTest, AutomaticPassIsCancelledByAnEarlierPass) {
    Restore({C(0, "9"), C(1, "K")}, {C(0, "6"), C(1, "7"), C(2, "8")}, 1);
    model.OnPassed(2, 0, false);
    ASSERT_TRUE(TimerStarted(kAutoPassTimer, 2000));
    model.OnPass();
    // A timer event that still arrives after the player's own pass must not send a second one.
    model.OnTimer(kAutoPassTimer);
    EXPECT_EQ(requests.Count("pass"), 1);
}

TEST_F(TableModelTest, AutoPlayButtonBeforeThePlayPhaseOnlyBeeps) {
    Deal(ElevenCards(), 1);
    model.OnAutoPlayOn();
    EXPECT_TRUE(Heard(kSoundNotYet));
    EXPECT_FALSE(model.AutoPlayOn());
    EXPECT_EQ(requests.Count("auto-on"), 0);
}

}  // namespace
}  // namespace kelt::table::testing
