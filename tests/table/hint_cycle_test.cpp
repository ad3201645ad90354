#include "table/hint_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/card_text.h"
#include "table/play_rules.h"

namespace kelt::table {
namespace {

// The ranks of each play, as card text with the suits dropped: "9 9", "J".
std::vector<std::string> RankTexts(const std::vector<std::vector<std::int32_t>>& plays) {
    static const char* const kRanks[] = {"?",  "4", "5", "6", "7", "8", "9",
                                         "10", "J", "Q", "K", "A", "2", "3"};
    std::vector<std::string> out;
    for (const auto& play : plays) {
        std::vector<int> ranks;
        for (std::int32_t c : play) ranks.push_back(RankOfCard(c));
        std::sort(ranks.begin(), ranks.end());
        std::string text;
        for (int r : ranks) text += (text.empty() ? "" : " ") + std::string(kRanks[r]);
        out.push_back(text);
    }
    return out;
}

TEST(HintCycleTest, PlaysThatBeatTheTableInHintOrder) {
    const struct {
        const char* hand;
        const char* lastPlay;
        bool leading;
        const char* first;
        std::vector<std::string> plays;
    } cases[] = {
        // Singles from the weakest up, then what beats a single by the rules (a triple does),
        // the bomb last; the pair of jacks is no answer to a single.
        {"9H JD JC QS 6D 6C 6H 6S", "8D", false, "", {"9", "J", "Q", "6 6 6", "6 6 6 6"}},
        // The search's own pick goes first.
        {"9H JD JC QS", "8D", false, "QS", {"Q", "9", "J"}},
        {"9H JD JC QS QD", "8D 8C", false, "", {"J J", "Q Q"}},
        {"9H 10D JC QS", "6D 7C 8H", false, "", {"9 10 J", "10 J Q"}},
        {"9H 10D", "JD", false, "", {}},
        // Leading: every pattern, singles first.
        {"9H 9D 10C", "", true, "", {"9", "10", "9 9"}},
    };
    for (const auto& c : cases) {
        const auto plays = PlayableCombinations(test::CardCodes(c.hand), test::Cards(c.lastPlay),
                                                c.leading, test::CardCodes(c.first));
        EXPECT_EQ(RankTexts(plays), c.plays) << c.hand << " on " << c.lastPlay;
    }
}

TEST(HintCycleTest, AvoidsTheBlackFiveWhenAnotherCardDoesTheSame) {
    const auto plays =
        PlayableCombinations(test::CardCodes("5S 5H 9D"), test::Cards("8D"), false, {});
    ASSERT_EQ(plays.size(), 2u);  // 9, then the 5 (the strongest single)
    EXPECT_EQ(plays[1], test::CardCodes("5H"));
}

TEST(HintCycleTest, CyclesAndStartsOverWhenTheTableChanges) {
    CHintCycle cycle;
    const auto hand = test::CardCodes("9H JD QS");
    const CardList onTable = test::Cards("8D");
    EXPECT_TRUE(cycle.Any(hand, onTable, false, {}));
    EXPECT_EQ(cycle.Next(hand, onTable, false, {}), test::CardCodes("9H"));
    EXPECT_EQ(cycle.Next(hand, onTable, false, {}), test::CardCodes("JD"));
    EXPECT_EQ(cycle.Next(hand, onTable, false, {}), test::CardCodes("QS"));
    EXPECT_EQ(cycle.Next(hand, onTable, false, {}), test::CardCodes("9H"));  // round again

    const CardList higher = test::Cards("10D");
    EXPECT_EQ(cycle.Next(hand, higher, false, {}),
              test::CardCodes("JD"));  // a new play on the table
    EXPECT_FALSE(cycle.Any(hand, test::Cards("AD"), false, {}));
    EXPECT_TRUE(cycle.Next(hand, test::Cards("AD"), false, {}).empty());
}

}  // namespace
}  // namespace kelt::table
