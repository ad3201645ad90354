/*
 * Checks how a finishing order becomes settlement flags, units for each chair and the next banker.
 * A table of cases feeds the chairs to the settlement one at a time in the order they go out, then
 * compares the outcome with the one-call calculation and with the expected units. Further tests
 * try reports that must be ignored and run through all finishing orders for each pairing of banker
 * and partner. Banker and partner must be set by Reset before any chair is reported, and an equal
 * pair means the banker plays alone.
 */
#include "rules/settlement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "rules/deal.h"

namespace kelt::rules {
namespace {

struct SettleCase {
    const char* name;
    int32_t banker;
    int32_t partner;
    std::vector<int32_t> order;  // chairs as they go out; only the last one settles
    int32_t flags;               // without SR_DOUBLED
    ChairUnits units;            // without doubling
    bool bankerSideWon;
};

// Banker 0 with partner 2 (banker side 0 and 2), or banker 1 alone.
const SettleCase kSettleCases[] = {
    {"BankerAndPartnerFirst", 0, 2, {0, 2}, SR_WIN_3 | SR_DECIDED, {6, -3, 3, -3, -3}, true},
    {"OwnOtherOwn", 0, 2, {2, 1, 0}, SR_WIN_2 | SR_DECIDED, {4, -2, 2, -2, -2}, true},
    {"OtherOwnOwn", 0, 2, {1, 0, 2}, SR_DRAW, {}, false},
    {"ThreeOthersFirst", 0, 2, {1, 3, 4}, SR_LOSE_2 | SR_DECIDED, {-4, 2, -2, 2, 2}, false},
    {"OwnOtherOtherOwn", 0, 2, {0, 1, 3, 2}, SR_WIN_1 | SR_DECIDED, {2, -1, 1, -1, -1}, true},
    {"OwnThenThreeOthers", 0, 2, {2, 1, 3, 4}, SR_DRAW, {}, false},
    {"OtherOwnOtherOwn", 0, 2, {1, 0, 3, 2}, SR_DRAW, {}, false},
    {"OtherOwnOtherOther", 0, 2, {3, 2, 1, 4}, SR_LOSE_1 | SR_DECIDED, {-2, 1, -1, 1, 1}, false},
    {"OtherOtherOwnOwn", 0, 2, {1, 4, 0, 2}, SR_DRAW, {}, false},
    {"OtherOtherOwnOther", 0, 2, {4, 1, 2, 3}, SR_LOSE_1 | SR_DECIDED, {-2, 1, -1, 1, 1}, false},
    {"AloneFirst", 1, 1, {1}, SR_ALONE_WIN | SR_DECIDED, {-4, 16, -4, -4, -4}, true},
    {"AloneSecond", 1, 1, {0, 1}, SR_DRAW, {}, false},
    {"AloneThird", 1, 1, {0, 2, 1}, SR_DRAW, {}, false},
    {"AloneFourth", 1, 1, {0, 2, 3, 1}, SR_DRAW, {}, false},
    {"AloneLast", 1, 1, {0, 2, 3, 4}, SR_ALONE_LOSE | SR_DECIDED, {4, -16, 4, 4, 4}, false},
};

// Pairs each table row with the black five shown or not, so the rows need to state only the plain
// amounts.
class RulesSettlement : public ::testing::TestWithParam<std::tuple<SettleCase, bool>> {};

TEST_P(RulesSettlement, FlagsUnitsAndWinner) {
    // For OwnOtherOwn, chairs 2 and 1 each return 0 and chair 0 then returns SR_WIN_2 with
    // SR_DECIDED. The units are 4, -2, 2, -2, -2, or 8, -4, 4, -4, -4 when shown.
    const auto& [c, shown] = GetParam();
    CSettlement settlement;
    settlement.Reset(c.banker, c.partner);
    settlement.SetBlackFiveShown(shown);
    // Every chair but the last must leave the round open. For an order of one chair, such as
    // AloneFirst, the loop does not run at all.
    for (size_t i = 0; i + 1 < c.order.size(); ++i) {
        ASSERT_EQ(settlement.Settle(c.order[i], 0), 0) << "settled early at " << i;
    }
    const int32_t flags = settlement.Settle(c.order.back(), 0);
    EXPECT_EQ(flags, shown ? (c.flags | SR_DOUBLED) : c.flags);
    EXPECT_EQ(
        SettleOrder(c.order.data(), static_cast<int>(c.order.size()), c.banker, c.partner, shown),
        flags);

    ChairUnits units{};
    SettlementUnits(flags, c.banker, c.partner, units);
    ChairUnits expected = c.units;
    // A draw has all units at zero, so doubling leaves it unchanged although the flag is still
    // set.
    for (int32_t& u : expected) {
        u *= shown ? 2 : 1;
    }
    EXPECT_EQ(units, expected);
    EXPECT_EQ(std::accumulate(units.begin(), units.end(), 0), 0);
    EXPECT_EQ(BankerSideWon(flags), c.bankerSideWon);
}

INSTANTIATE_TEST_SUITE_P(Rows, RulesSettlement,
                         ::testing::Combine(::testing::ValuesIn(kSettleCases), ::testing::Bool()),
                         [](const auto& row) {
                             // Each row runs twice, and the suffix keeps the two test names
                             // distinct, as the framework requires.
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "Doubled" : "");
                         });

TEST(RulesSettlementState, ChairsWithCardsOrAlreadyOutDoNotJoinTheOrder) {
    CSettlement settlement;
    settlement.Reset(0, 2);
    // The second argument is the number of cards the chair still holds; only zero means he is out.
    EXPECT_EQ(settlement.Settle(0, 3), 0);
    EXPECT_EQ(settlement.Finished(), 0);
    EXPECT_EQ(settlement.Settle(0, 0), 0);
    EXPECT_EQ(settlement.Settle(0, 0), 0);  // a second report of the same chair
    EXPECT_EQ(settlement.Finished(), 1);
    // A chair number out of range is ignored and takes no place in the order.
    EXPECT_EQ(settlement.Settle(7, 0), 0);
    EXPECT_EQ(settlement.Finished(), 1);
    // Chairs 0 and 2 are the whole banker's side, so this second valid exit settles at once,
    // showing that the ignored reports left no trace.
    EXPECT_EQ(settlement.Settle(2, 0), SR_WIN_3 | SR_DECIDED);
}

// Whatever the order, a round is settled by the fourth chair out at the latest, exactly once,
// and its units sum to zero.
TEST(RulesSettlementState, EveryFinishingOrderSettlesByTheFourthChair) {
    for (int32_t banker = 0; banker < kChairs; ++banker) {
        for (int32_t partner = 0; partner < kChairs; ++partner) {
            // The order must start ascending, since next_permutation runs from there to the last
            // arrangement and then returns false. That gives 120 orders for each of the 25 pairs.
            std::array<int32_t, kChairs> order{0, 1, 2, 3, 4};
            do {
                CSettlement settlement;
                settlement.Reset(banker, partner);
                // Ties the doubling to the last chair in the order, so both settings occur for
                // each pair without another loop.
                settlement.SetBlackFiveShown(order[4] % 2 == 0);
                int32_t flags = 0;
                int out = 0;
                // Stops at the first non-zero flags or at kMaxFinished chairs, so an order that
                // never settles fails the assertion below instead of running on.
                while (flags == 0 && out < kMaxFinished) {
                    flags = settlement.Settle(order[out++], 0);
                }
                ASSERT_NE(flags, 0);
                EXPECT_NE(flags & (SR_DECIDED | SR_DRAW), 0);
                // Comparing the two truth values for inequality demands exactly one of them: a
                // round is either decided or drawn.
                EXPECT_NE((flags & SR_DECIDED) != 0, (flags & SR_DRAW) != 0);
                ChairUnits units{};
                SettlementUnits(flags, banker, partner, units);
                EXPECT_EQ(std::accumulate(units.begin(), units.end(), 0), 0);
                if (flags & SR_DRAW) {
                    EXPECT_EQ(units, ChairUnits{});
                }
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

TEST(RulesBanker, PassesOnUnlessHeLostAlone) {
    // The bank moves one chair down, with 0 wrapping round to 4. Only SR_ALONE_LOSE keeps it in
    // place, and the doubling flag beside it makes no difference.
    EXPECT_EQ(NextBanker(0, SR_WIN_3 | SR_DECIDED), 4);
    EXPECT_EQ(NextBanker(4, SR_DRAW), 3);
    EXPECT_EQ(NextBanker(2, SR_ALONE_WIN | SR_DECIDED), 1);
    EXPECT_EQ(NextBanker(2, SR_ALONE_LOSE | SR_DECIDED | SR_DOUBLED), 2);
    // Shows that each chair can be drawn over 200 seeds; it does not measure how evenly.
    std::array<int, kChairs> drawn{};
    for (uint64_t seed = 0; seed < 200; ++seed) {
        const int32_t banker = DrawFirstBanker(seed);
        ASSERT_GE(banker, 0);
        ASSERT_LT(banker, kChairs);
        ++drawn[banker];
    }
    for (int count : drawn) {
        EXPECT_GT(count, 0);
    }
}

}  // namespace
}  // namespace kelt::rules
