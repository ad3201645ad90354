/*
 * Checks the waiting times that make a bot act at a person's speed, first for moves over 500 draws
 * a case, then for answers. A negative fixed time asks for varying delays; zero or more replaces
 * them with that constant.
 */
#include "bot/human_pace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelt::bot {
namespace {

struct PaceCase {
    const char* name;
    int fixedMs;
    double difficulty;
    bool forced;
    int spentMs;
    int lowMs;  // every delay of many draws lies in lowMs..highMs
    int highMs;
};

class HumanPaceMove : public ::testing::TestWithParam<PaceCase> {};

TEST_P(HumanPaceMove, StaysInItsRange) {
    const PaceCase& c = GetParam();
    CHumanPace pace(c.fixedMs, 42);
    // Both start values lie outside the expected delays, so the first draw replaces them.
    int lowest = 1 << 30, highest = -1;
    for (int i = 0; i < 500; ++i) {
        const int ms = pace.MoveDelayMs(c.difficulty, c.forced, c.spentMs);
        lowest = std::min(lowest, ms);
        highest = std::max(highest, ms);
    }
    EXPECT_GE(lowest, c.lowMs);
    EXPECT_LE(highest, c.highMs);
    if (c.fixedMs < 0) {
        EXPECT_LT(lowest, highest) << "a person's pace varies";
    }
}

// A fixed delay also loses the time already spent: 250 - 100 leaves 150. The first field becomes
// part of the test's name, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Moves, HumanPaceMove,
    ::testing::Values(PaceCase{"ForcedIsQuick", -1, 0.0, true, 0, 600, 900},
                      PaceCase{"EasyIsShort", -1, 0.0, false, 0, 600, 1100},
                      PaceCase{"HardIsLong", -1, 1.0, false, 0, 1500, 2000},
                      // Thinking counts towards the delay: 300 ms spent, the rest waited.
                      PaceCase{"ThinkingIsTakenOff", -1, 1.0, false, 300, 1200, 1700},
                      PaceCase{"FixedForTests", 0, 1.0, false, 0, 0, 0},
                      PaceCase{"FixedLessThinking", 250, 0.5, false, 100, 150, 150}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HumanPace, AnswersTakeAPersonsSecondOrTwoUnlessFixed) {
    CHumanPace human(-1, 7);
    CHumanPace fixed(0, 7);
    for (int i = 0; i < 200; ++i) {
        const int ms = human.AnswerDelayMs();
        EXPECT_GE(ms, 800);
        EXPECT_LE(ms, 2200);
        EXPECT_EQ(fixed.AnswerDelayMs(), 0);
    }
}

}  // namespace
}  // namespace kelt::bot
