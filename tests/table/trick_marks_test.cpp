#include "table/trick_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelt::table {
namespace {

TEST(TrickMarksTest, PassMarkLastsUntilTheSeatsTurnOrANewTrick) {
    CTrickMarks marks;
    marks.OnPassed(1);
    marks.OnPassed(2);
    EXPECT_TRUE(marks.Passed(1));
    EXPECT_TRUE(marks.Passed(2));

    marks.OnTurn(3, false);  // somebody else's turn: both passes still stand
    EXPECT_TRUE(marks.Passed(1));
    marks.OnTurn(1, false);  // the seat's own turn comes round again
    EXPECT_FALSE(marks.Passed(1));
    EXPECT_TRUE(marks.Passed(2));

    marks.OnTurn(0, true);  // a new trick
    EXPECT_FALSE(marks.Passed(2));

    marks.OnPassed(3);
    marks.OnTrickCleared();
    EXPECT_FALSE(marks.Passed(3));
    marks.OnPassed(4);
    marks.OnPlayed(4, 3);
    EXPECT_FALSE(marks.Passed(4));
}

TEST(TrickMarksTest, PlacesFollowTheOrderOfGoingOut) {
    CTrickMarks marks;
    marks.OnPlayed(2, 0);
    marks.OnPlayed(0, 4);
    marks.OnPlayed(4, 0);
    marks.OnPlayed(2, 0);  // a repeated notice does not give a second place
    marks.OnPlayed(1, 0);
    EXPECT_EQ(marks.Place(2), 1);
    EXPECT_EQ(marks.Place(4), 2);
    EXPECT_EQ(marks.Place(1), 3);
    EXPECT_EQ(marks.Place(0), CTrickMarks::kNoPlace);
    EXPECT_FALSE(marks.IsOut(0));
    EXPECT_EQ(marks.Place(7), CTrickMarks::kNoPlace);

    marks.NewDeal();
    EXPECT_FALSE(marks.IsOut(2));
}

TEST(TrickMarksTest, OutSeatsPileGoesWhenTheLeadMovesOn) {
    CTrickMarks marks;
    marks.OnPlayed(3, 0);
    EXPECT_TRUE(marks.OnTurn(4, false).empty());  // the trick goes on: the play still counts
    EXPECT_EQ(marks.OnTurn(0, true), std::vector<int>{3});
    EXPECT_TRUE(marks.OnTurn(1, true).empty());  // only once

    marks.OnPlayed(1, 0);
    marks.OnTrickCleared();  // a lead cleared every pile already
    EXPECT_TRUE(marks.OnTurn(2, true).empty());
}

TEST(TrickMarksTest, PlaceNames) {
    const struct {
        int place;
        std::string name;
    } cases[] = {{1, "上游"}, {2, "二游"}, {3, "三游"}, {4, "四游"}, {5, "下游"}, {0, ""}, {6, ""}};
    for (const auto& c : cases) EXPECT_EQ(CTrickMarks::PlaceName(c.place), c.name) << c.place;
}

}  // namespace
}  // namespace kelt::table
