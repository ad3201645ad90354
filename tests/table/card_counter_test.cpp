/*
 * Checks the count of cards not yet seen, by rank and in total. A new deal starts from the own
 * hand, later plays take their cards off, and a restore starts over from the cards it is given.
 */
#include "table/card_counter.h"

#include <gtest/gtest.h>

#include <vector>

#include "rules/card_text.h"

namespace kelt::table {
namespace {

TEST(CardCounterTest, CountsFromTheOwnHandAndEveryPlay) {
    CCardCounter counter;
    counter.NewDeal(test::CardCodes("3D 3C 5S 9H KD"));
    counter.Seen(test::CardCodes("3H"));
    counter.Seen(test::CardCodes("9D 9C"));
    counter.Seen(test::CardCodes("5S"));  // the own play again: nothing new
    const struct {
        int rank;
        int unseen;
    } cases[] = {
        {rules::kRankThree, 1},
        {rules::kRankFive, 3},
        {6, 1},
        {10, 3},
        {rules::kRankFour, 4},
        {0, 0},
        {14, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(counter.Unseen(c.rank), c.unseen) << c.rank;
    // Five cards in hand plus 3H, 9D and 9C make eight; the repeated 5S is counted once.
    EXPECT_EQ(counter.UnseenTotal(), 52 - 8);
    EXPECT_TRUE(counter.Complete());
}

TEST(CardCounterTest, HiddenOrEmptyEntriesAndRestore) {
    CCardCounter counter;
    // None of these three is a card, so nothing comes off the 52.
    counter.NewDeal(std::vector<std::int32_t>{rules::kNoCard, 52, 53});
    EXPECT_EQ(counter.UnseenTotal(), 52);
    counter.Seen(test::CardCodes("AS"));
    counter.Restored(test::CardCodes("4D"));
    // After a restore the count is marked incomplete until the next new deal.
    EXPECT_FALSE(counter.Complete());
    EXPECT_EQ(counter.Unseen(rules::kRankAce), 4);  // the restore starts over
    EXPECT_EQ(counter.Unseen(rules::kRankFour), 3);
    counter.NewDeal({});
    EXPECT_TRUE(counter.Complete());
}

}  // namespace
}  // namespace kelt::table
