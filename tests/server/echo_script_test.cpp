#include "loadtest/echo_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "protocol/codes.h"
#include "support/status_assert.h"

namespace kelt::loadtest {
namespace {

std::string WriteTrace(const std::string& text) {
    char path[] = "/tmp/kelt-echo-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    std::ofstream(path) << text;
    return path;
}

// Table 0: entering, then three deals of which the second is taken; its ready marks start it,
// and the deal start that follows them goes with the last mark. Table 1: two deals, the first.
TEST(EchoScript, TakesOneWholeDealPerTableWithWhatEachChairWaitsFor) {
    const std::string ready = std::to_string(protocol::GR_START_GAME);
    const std::string play = std::to_string(protocol::GR_PLAY_CARDS);
    const std::string enter = std::to_string(protocol::GR_ENTER_GAME);
    std::string trace = "i -1 -1 " + enter + " 90\no -1 -1 40\n";  // before the table
    for (int deal = 0; deal < 3; ++deal) {
        const std::string size = std::to_string(100 + deal);  // tells the deals apart
        trace += "i 0 0 " + ready + " " + size + "\no 0 1 10\n";
        trace += "i 0 1 " + ready + " 50\no 0 0 20\no 0 1 30\n";
        trace += "i 0 1 " + play + " 60\no 0 0 7\n";
        trace += "i 0 0 " + play + " 61\no 0 1 8\no 0 0 9\n";
    }
    trace += "i 1 2 " + ready + " 40\no 1 2 5\ni 1 2 " + play + " 41\ni 1 2 " + ready + " 42\n";
    const std::string path = WriteTrace(trace);

    const auto read = ReadTableDeals(path, 2);
    ASSERT_TRUE(test::Ok(read));
    const std::vector<TableDeal>& deals = *read;
    ASSERT_EQ(deals.size(), 2u);
    const TableDeal& deal = deals[0];
    ASSERT_EQ(deal.steps.size(), 4u);
    EXPECT_EQ(deal.steps[0].bytes, 101u);
    ASSERT_EQ(deal.steps[1].outputs.size(), 2u);
    EXPECT_EQ(deal.steps[1].outputs[1].chair, 1);
    EXPECT_EQ(deal.steps[1].outputs[1].bytes, 30u);

    struct Expected {
        int chair;
        std::vector<TableDeal::ChairSend> sends;
        uint64_t perDeal;
    };
    const Expected expected[] = {
        {0, {{101, 0, 0}, {61, 27, 3}}, 36},  // its play after the mark's 20 and the play's 7
        {1, {{50, 10, 1}, {60, 40, 2}}, 48},
        {2, {}, 0},
    };
    for (const Expected& e : expected) {
        const auto sends = deal.SendsOf(e.chair);
        ASSERT_EQ(sends.size(), e.sends.size()) << "chair " << e.chair;
        for (size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].bytes, e.sends[i].bytes) << "chair " << e.chair << " send " << i;
            EXPECT_EQ(sends[i].after, e.sends[i].after) << "chair " << e.chair << " send " << i;
            EXPECT_EQ(sends[i].step, e.sends[i].step) << "chair " << e.chair << " send " << i;
        }
        EXPECT_EQ(deal.BytesTo(e.chair), e.perDeal) << "chair " << e.chair;
        EXPECT_EQ(deal.StepsOf(e.chair).size(), e.sends.size());
    }
    EXPECT_EQ(deals[1].steps.size(), 2u);  // the mark and the play, up to the next mark

    // A table whose trace ends inside its first deal has nothing whole to give.
    const std::string cut = WriteTrace("i 0 0 " + ready + " 10\no 0 0 5\n");
    const auto none = ReadTableDeals(cut, 1);
    EXPECT_FALSE(none);
    EXPECT_NE(none.Reason().find("table 0"), std::string::npos) << none.Reason();
    std::remove(path.c_str());
    std::remove(cut.c_str());
}

}  // namespace
}  // namespace kelt::loadtest
