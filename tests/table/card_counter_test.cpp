#include "table/card_counter.h"

#include <gtest/gtest.h>

#include <vector>

#include "rules/card_text.h"

namespace kelt::table {
namespace {

std::vector<std::int32_t> Codes(const std::string& text) {
    std::vector<std::int32_t> codes;
    for (std::int32_t c : test::Cards(text)) {
        if (c != rules::kNoCard)
            codes.push_back(c);
    }
    return codes;
}

TEST(CardCounterTest, CountsFromTheOwnHandAndEveryPlay) {
    CCardCounter counter;
    counter.NewDeal(Codes("3D 3C 5S 9H KD"));
    counter.Seen(Codes("3H"));
    counter.Seen(Codes("9D 9C"));
    counter.Seen(Codes("5S"));  // the own play again: nothing new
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
    EXPECT_EQ(counter.UnseenTotal(), 52 - 8);
    EXPECT_TRUE(counter.Complete());
}

TEST(CardCounterTest, HiddenOrEmptyEntriesAndRestore) {
    CCardCounter counter;
    counter.NewDeal(std::vector<std::int32_t>{rules::kNoCard, 52, 53});
    EXPECT_EQ(counter.UnseenTotal(), 52);
    counter.Seen(Codes("AS"));
    counter.Restored(Codes("4D"));
    EXPECT_FALSE(counter.Complete());
    EXPECT_EQ(counter.Unseen(rules::kRankAce), 4);  // the restore starts over
    EXPECT_EQ(counter.Unseen(rules::kRankFour), 3);
    counter.NewDeal({});
    EXPECT_TRUE(counter.Complete());
}

}  // namespace
}  // namespace kelt::table
