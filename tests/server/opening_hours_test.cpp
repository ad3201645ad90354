#include "server/opening_hours.h"

#include <gtest/gtest.h>

#include "support/status_assert.h"

namespace kelt::server {
namespace {

TEST(OpeningHours, ParsesPeriodsAndTellsWhetherAMinuteIsOpen) {
    struct Case {
        const char* text;
        int minute;
        bool open;
    };
    const Case cases[] = {
        {"", 0, true},  // no periods: always open
        {"0930-1130,1400-1630", 9 * 60 + 29, false},
        {"0930-1130,1400-1630", 9 * 60 + 30, true},
        {"0930-1130,1400-1630", 11 * 60 + 30, false},  // the end is not inside
        {"0930-1130,1400-1630", 15 * 60, true},
        {"2200-0200", 23 * 60, true},  // over midnight
        {"2200-0200", 60, true},
        {"2200-0200", 12 * 60, false},
        {"0000-0000", 12 * 60, true},  // the whole day
        {" 0800-0900 , ", 8 * 60 + 15, true},
    };
    for (const Case& c : cases) {
        COpeningHours hours;
        ASSERT_TRUE(test::Ok(hours.Parse(c.text))) << c.text;
        EXPECT_EQ(hours.IsOpenAt(c.minute), c.open) << c.text << " at minute " << c.minute;
    }
}

TEST(OpeningHours, RefusesWhatIsNotAListOfPeriods) {
    for (const char* text : {"0930", "0930-2400", "0960-1000", "930-1130", "0930-1130x", "a-b",
                             "0100-0200,0200-0300,0300-0400,0400-0500,0500-0600,"
                             "0600-0700,0700-0800,0800-0900,0900-1000"}) {
        COpeningHours hours;
        const platform::Status parsed = hours.Parse(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.Reason().empty()) << text;
        EXPECT_TRUE(hours.Empty());
    }
}

TEST(OpeningHours, KeepsThePeriodsAsTheTimeWindowCarriesThem) {
    COpeningHours hours;
    ASSERT_TRUE(test::Ok(hours.Parse("0930-1130,1400-1630")));
    const std::vector<std::pair<int32_t, int32_t>> expected{{930, 1130}, {1400, 1630}};
    EXPECT_EQ(hours.Periods(), expected);
}

}  // namespace
}  // namespace kelt::server
