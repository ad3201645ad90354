/*
 * Checks the replay of a recorded deal. Load takes the record and refuses one whose moves do not
 * fit the hands; after that Seek, Next and Previous move through it, and the seats, texts and turn
 * are read for the current step. The step is the number of moves already made, so it runs from 0
 * to 8 for the small deal used here.
 */
#include "table/deal_replay.h"

#include <gtest/gtest.h>

#include "protocol/records/deal_course.h"

namespace kelt::table {
namespace {

using protocol::DealCourseReply;
using protocol::DealMove;

// A short deal: chair 2 takes the first trick and goes out with its second card.
DealCourseReply SmallDeal() {
    DealCourseReply d;
    d.banker = 0;
    d.names = {"amy", "bob", "cat", "dan", "eve"};
    d.hands = {{{0, 40}, {13}, {26, 27}, {39}, {2}}};
    // An empty card list is a pass. After chair 2 plays 26, chairs 3, 4, 0 and 1 pass, which gives
    // chair 2 the lead for its last card, 27.
    d.moves = {{0, {0}}, {1, {}}, {2, {26}}, {3, {}}, {4, {}}, {0, {}}, {1, {}}, {2, {27}}};
    d.finishOrder = {2};
    d.points = {-4, 2, 6, -2, -2};
    return d;
}

TEST(DealReplay, StepsThroughTricksAndPlaces) {
    CDealReplay replay;
    std::string error;
    ASSERT_TRUE(replay.Load(SmallDeal(), &error)) << error;
    EXPECT_EQ(replay.Step(), 0);
    EXPECT_EQ(replay.Seat(2).hand, (std::vector<std::int32_t>{27, 26}));  // strongest first
    EXPECT_EQ(replay.ToMove(), 0);
    EXPECT_TRUE(replay.NextLeads());
    EXPECT_EQ(replay.StatusText(), "第 0/8 步：发牌完毕，amy 坐庄。轮到 amy 首出");

    replay.Seek(5);  // 2 beat 0; 3 and 4 passed
    EXPECT_EQ(replay.Seat(0).pile, std::vector<std::int32_t>{0});
    EXPECT_EQ(replay.Seat(2).pile, std::vector<std::int32_t>{26});
    EXPECT_TRUE(replay.Seat(4).passed);
    EXPECT_FALSE(replay.NextLeads());

    replay.Seek(7);  // everyone else passed: 2 leads a new trick
    EXPECT_TRUE(replay.NextLeads());
    EXPECT_EQ(replay.ToMove(), 2);
    ASSERT_TRUE(replay.Next());
    EXPECT_TRUE(replay.Seat(0).pile.empty()) << "the new trick clears the last one";
    EXPECT_FALSE(replay.Seat(1).passed);
    EXPECT_EQ(replay.Seat(2).place, 1);
    EXPECT_TRUE(replay.AtEnd());
    EXPECT_FALSE(replay.Next());
    EXPECT_EQ(replay.StatusText(), "第 8/8 步：cat 出 红心5。牌局结束");
    EXPECT_EQ(replay.ResultLines().front(), "上游  cat  积分 +6  银子 0");
    // Chairs that finished come first, in finishing order; those still holding cards follow
    // without a place.
    EXPECT_EQ(replay.ResultLines()[1], "未出完  amy（庄）  积分 -4  银子 0");

    // Going back is the same as seeking there.
    ASSERT_TRUE(replay.Previous());
    EXPECT_EQ(replay.Step(), 7);
    EXPECT_EQ(replay.Seat(2).hand, std::vector<std::int32_t>{27});
    // MoveText and MoveLines count moves from 0, so index 1 is bob's pass, while the step and the
    // load errors count from 1.
    EXPECT_EQ(replay.MoveText(1), "bob 不出");
    EXPECT_EQ(replay.MoveLines()[2], "play 2 26");
    EXPECT_EQ(replay.MoveLines()[3], "pass 3");
}

// Only the moves are replaced, so they are checked against the hands of the small deal. Chair 1
// holds just 13 and cannot play 14. In the second case everyone else passes, so chair 0 leads
// again, but card 0 has already left its hand.
TEST(DealReplay, RecordThatDoesNotAddUpIsRefused) {
    struct Case {
        const char* what;
        std::vector<DealMove> moves;
        const char* error;
    };
    const Case cases[] = {
        {"card not held", {{0, {0}}, {1, {14}}}, "move 2: card 14 not held"},
        {"card played twice",
         {{0, {0}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {0, {0}}},
         "move 6: card 0 not held"},
        {"pass while leading", {{0, {}}}, "move 1: a pass where the chair leads"},
        {"no such chair", {{7, {0}}}, "move 1: no such chair"},
    };
    for (const Case& c : cases) {
        DealCourseReply d = SmallDeal();
        d.moves = c.moves;
        CDealReplay replay;
        std::string error;
        EXPECT_FALSE(replay.Load(d, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// A deal recorded before the hands were kept shows what each chair played.
TEST(DealReplay, RecordWithoutHandsShowsThePlayedCards) {
    DealCourseReply d = SmallDeal();
    d.hands = {};
    CDealReplay replay;
    std::string error;
    ASSERT_TRUE(replay.Load(d, &error)) << error;
    // Chair 2's hand is gathered from its two later plays, 26 and 27, and sorted strongest first.
    // Chair 3 only passed, so its hand stays empty.
    EXPECT_EQ(replay.Seat(2).hand, (std::vector<std::int32_t>{27, 26}));
    EXPECT_TRUE(replay.Seat(3).hand.empty());
}

}  // namespace
}  // namespace kelt::table
