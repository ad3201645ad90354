/*
 * Checks the line of fields, separated by bars, with which a game is launched. A table of lines,
 * good and bad, goes through ParseLaunchCommandLine, and each result is compared field by field
 * with a LaunchParams built by hand. A separate test writes a line with FormatLaunchCommandLine,
 * parses it again, and joins program arguments into a line.
 */
#include "shell/launch_command_line.h"

#include <gtest/gtest.h>

#include "shell/game_app.h"

namespace kelt::shell {
namespace {

struct LaunchCase {
    const char* name;
    std::string line;
    bool accepted;
    LaunchParams expected;  // compared only when accepted
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

// Fills the fields that the first nine places of a line give, apart from hallValue, which keeps
// its default. Cases that need it or a later field set it afterwards.
LaunchParams Fields(std::int32_t gameId, std::string host, std::int32_t room, std::int32_t hall,
                    std::int32_t user, std::int32_t table, std::int32_t chair,
                    std::int32_t watcher) {
    LaunchParams p;
    p.gameId = gameId;
    p.serverHost = std::move(host);
    p.roomId = room;
    p.hallWindow = hall;
    p.userId = user;
    p.tableNo = table;
    p.chairNo = chair;
    p.watcher = watcher;
    p.serverPort = kDefaultServerPort;
    return p;
}

// What the fifteen-field line in Cases must parse to. Its port field is 0, which stands for the
// default port.
LaunchParams Full() {
    LaunchParams p = Fields(7, "srv", 3, 1234, 1001, 5, 2, 0);
    p.caption = "Caption";
    p.roomOptions = 4;
    p.roomFlags = 64;
    return p;
}

// The separator goes between pieces and not after the last, so three times "1" with a bar gives
// 1|1|1.
std::string Repeat(const std::string& piece, int times, const std::string& separator) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += (i ? separator : "") + piece;
    }
    return out;
}

std::vector<LaunchCase> Cases() {
    const std::string full = "7|srv|3|1234|0|1001|5|2|0|0|Caption|0|4|64|0";
    // An opening quote costs the line its last character, whatever that is: in the third case the
    // added 9 goes, or the last field would read 09. Numbers are read as far as they go and held
    // to 32 bits, so " +12x" gives 12, "abc" and "--1" give 0, and 9999999999 gives 2147483647.
    // Fewer than nine fields are refused, though empty ones count.
    std::vector<LaunchCase> cases = {
        {"Quoted", "\"" + full + "\"", true, Full()},
        {"Unquoted", full, true, Full()},
        {"OpeningQuoteOnlyStillLosesLastCharacter", "\"" + full + "9", true, Full()},
        {"NineFields", "1|host|2|3|4|5|6|7|1", true,
         [] {
             LaunchParams p = Fields(1, "host", 2, 3, 5, 6, 7, 1);
             // The fifth field, which Fields does not take.
             p.hallValue = 4;
             return p;
         }()},
        {"EightFields", "1|host|2|3|4|5|6|7", false, {}},
        {"Empty", "", false, {}},
        {"JustAQuote", "\"", false, {}},
        {"EightBarsMakeNineEmptyFields", "||||||||", true, Fields(0, "", 0, 0, 0, 0, 0, 0)},
        {"NotNumbers", " +12x|h|-3|abc|0| 42 |--1|9999999999|-9999999999", true,
         Fields(12, "h", -3, 0, 42, 0, 2147483647, -2147483647 - 1)},
        {"ExplicitPort", "1|h|2|3|4|5|6|7|0|1|c|8080", true,
         [] {
             LaunchParams p = Fields(1, "h", 2, 3, 5, 6, 7, 0);
             p.hallValue = 4;
             p.restarted = 1;
             p.caption = "c";
             p.serverPort = 8080;
             return p;
         }()},
        {"HostAndCaptionCut",
         "1|" + std::string(40, 'h') + "|2|3|4|5|6|7|0|0|" + Repeat("庄", 70, "") + "x", true,
         [] {
             // The host is cut from 40 characters to 31.
             LaunchParams p = Fields(1, std::string(31, 'h'), 2, 3, 5, 6, 7, 0);
             p.hallValue = 4;
             p.caption = Repeat("庄", 63, "");  // 126 GBK bytes; a 64th would need 128
             return p;
         }()},
        {"InvalidBytesInCaption", "1|h|2|3|4|5|6|7|0|0|\xFF\xFE|0", true,
         [] {
             LaunchParams p = Fields(1, "h", 2, 3, 5, 6, 7, 0);
             p.hallValue = 4;
             // Each byte that is not valid text turns into one question mark.
             p.caption = "??";
             return p;
         }()},
        {"FieldsAfterTheThirtiethIgnored",
         full + "|" + Repeat("15", 15, "|") + "|tail|" + Repeat("x", 1000, "|"), true, Full()},
        {"AThousandFields", Repeat("1", 1000, "|"), true,
         [] {
             LaunchParams p = Fields(1, "1", 1, 1, 1, 1, 1, 1);
             p.hallValue = 1;
             p.restarted = 1;
             p.caption = "1";
             p.serverPort = 1;
             p.roomOptions = 1;
             p.roomFlags = 1;
             p.roomValue = 1;
             return p;
         }()},
        {"AMegabyteWithoutBars", std::string(1 << 20, 'a'), false, {}},
    };
    return cases;
}

class ShellLaunchLineTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(ShellLaunchLineTest, Parses) {
    const LaunchCase& c = GetParam();
    LaunchParams params;
    // A marker for lines that are refused: the parser must leave the caller's parameters as they
    // were, so this text has to survive.
    params.caption = "untouched";
    ASSERT_EQ(ParseLaunchCommandLine(c.line, kDefaultServerPort, params), c.accepted);
    // For a refused line the expected value is a fresh LaunchParams with the marker, so the checks
    // below serve both outcomes.
    const LaunchParams& want = c.accepted ? c.expected : [] {
        LaunchParams p;
        p.caption = "untouched";
        return p;
    }();
    EXPECT_EQ(params.gameId, want.gameId);
    EXPECT_EQ(params.serverHost, want.serverHost);
    EXPECT_EQ(params.roomId, want.roomId);
    EXPECT_EQ(params.hallWindow, want.hallWindow);
    EXPECT_EQ(params.hallValue, want.hallValue);
    EXPECT_EQ(params.userId, want.userId);
    EXPECT_EQ(params.tableNo, want.tableNo);
    EXPECT_EQ(params.chairNo, want.chairNo);
    EXPECT_EQ(params.watcher, want.watcher);
    EXPECT_EQ(params.restarted, want.restarted);
    EXPECT_EQ(params.caption, want.caption);
    EXPECT_EQ(params.serverPort, want.serverPort);
    EXPECT_EQ(params.roomOptions, want.roomOptions);
    EXPECT_EQ(params.roomFlags, want.roomFlags);
    EXPECT_EQ(params.roomValue, want.roomValue);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lines, ShellLaunchLineTest, ::testing::ValuesIn(Cases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ShellLaunchLineFormatTest, WritesTheFifteenFieldsBack) {
    LaunchParams p = Full();
    p.hallValue = 77;
    p.serverPort = 21204;
    p.roomValue = 9;
    p.caption = "庄|家";  // a bar would shift every later field
    const std::string line = FormatLaunchCommandLine(p);
    // The bar is dropped from the caption, so the line keeps its fifteen fields. The quotes around
    // it are the default form.
    EXPECT_EQ(line, "\"7|srv|3|1234|77|1001|5|2|0|0|庄家|21204|4|64|9\"");
    LaunchParams back;
    ASSERT_TRUE(ParseLaunchCommandLine(line, kDefaultServerPort, back));
    EXPECT_EQ(back.hallValue, 77);
    EXPECT_EQ(back.caption, "庄家");
    EXPECT_EQ(back.roomValue, 9);
    // With false the line starts at the first field, without a quote.
    EXPECT_EQ(FormatLaunchCommandLine(p, false).front(), '7');

    const char* argv[] = {"kelt-client", "7|srv|3", "and more"};
    // The program's name is left out and the remaining arguments are joined with a space, which
    // restores a caption that the shell had split.
    EXPECT_EQ(LaunchLineFromArguments(3, argv), "7|srv|3 and more");
    EXPECT_EQ(LaunchLineFromArguments(1, argv), "");
}

}  // namespace
}  // namespace kelt::shell
