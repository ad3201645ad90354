/*
 * The command line parser is checked through a small sample program whose options write into plain
 * fields. A table of argument lists is parsed, and the exit code, the fields and the operands are
 * compared for each. Two more tests cover a program that declares no operands, and the layout of
 * the help text.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelt::platform {
namespace {

// A program with one flag, one number and operands.
struct Program {
    bool verbose = false;
    // Outside the accepted range of 0 to 65535, so -1 after parsing means that no value was
    // stored.
    int port = -1;
    std::vector<std::string> operands;
    CCommandLine commandLine{{.program = "prog",
                              .synopses = {"[--verbose] [--port N] [WORD...]"},
                              .summary = "A test program.",
                              .notes = {"A note."}}};
    // The parser keeps a lambda holding this and pointers to the fields, so a Program has to stay
    // where it was built and not be copied.
    Program() {
        commandLine.Flag("--verbose", "talk", [this] { verbose = true; })
            .Value("--port", "N", "the port", IntInto(&port, 0, 65535))
            .Operands("WORD", "words", &operands);
    }
};

TEST(CommandLine, ReadsOptionsInAnyOrderAndOperandsAfterThem) {
    struct Case {
        std::vector<std::string> args;
        // Empty means the program should go on; 0 follows help or version, 2 a usage error.
        std::optional<int> exit;
        bool verbose;
        int port;
        std::vector<std::string> operands;
    };
    // The first word that is not an option ends the options, so after "a" even "--verbose" and
    // "-x" are operands; a lone "-" counts as such a word, and "--" ends the options without being
    // kept. Of two --port values the last wins. Help stops the parse at once, so "--bogus" after
    // it does no harm, while a flag before it has already taken effect.
    const Case cases[] = {
        {{}, std::nullopt, false, -1, {}},
        {{"--port", "5", "--verbose"}, std::nullopt, true, 5, {}},
        {{"--port=7", "a", "--verbose", "-x"}, std::nullopt, false, 7, {"a", "--verbose", "-x"}},
        {{"--verbose", "--", "--port"}, std::nullopt, true, -1, {"--port"}},
        {{"--port", "1", "--port", "2"}, std::nullopt, false, 2, {}},
        {{"-", "x"}, std::nullopt, false, -1, {"-", "x"}},
        {{"--help", "--bogus"}, 0, false, -1, {}},
        {{"--verbose", "-h"}, 0, true, -1, {}},
        {{"--version"}, 0, false, -1, {}},
        {{"--bogus"}, 2, false, -1, {}},
        {{"--port"}, 2, false, -1, {}},
        {{"--port", "x1"}, 2, false, -1, {}},
        {{"--port", "70000"}, 2, false, -1, {}},
        {{"--port="}, 2, false, -1, {}},
        {{"--verbose=yes"}, 2, false, -1, {}},
    };
    for (const Case& c : cases) {
        // A new one for each case, or values from the last case would carry over.
        Program p;
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(p.commandLine.Parse(c.args), c.exit) << label;
        EXPECT_EQ(p.verbose, c.verbose) << label;
        EXPECT_EQ(p.port, c.port) << label;
        EXPECT_EQ(p.operands, c.operands) << label;
    }
}

// Even a bare "--" with nothing after it is an error when no operands are declared.
TEST(CommandLine, RefusesOperandsItWasNotGiven) {
    CCommandLine bare({.program = "bare", .synopses = {""}, .summary = "", .notes = {}});
    EXPECT_EQ(bare.Parse(std::vector<std::string>{"word"}), 2);
    EXPECT_EQ(bare.Parse(std::vector<std::string>{"--"}), 2);
    EXPECT_EQ(bare.Parse(std::vector<std::string>{}), std::nullopt);
}

TEST(CommandLine, HelpShowsUsageOptionsOperandsAndNotesWithinTheWidth) {
    Program p;
    // A name this long and a help text wider than the line force the wrapping that the loop below
    // measures. The null target will do because only Help is called and no value is ever stored.
    p.commandLine.Value("--a-rather-long-option", "WITH-A-LONG-VALUE",
                        "whose help goes on long enough that it has to be broken before the "
                        "end of an ordinary terminal's line",
                        StringInto(nullptr));
    const std::string help = p.commandLine.Help();
    for (const char* part : {"Usage: prog [--verbose] [--port N] [WORD...]\n", "A test program.",
                             "  --port N                  the port\n", "  -h, --help",
                             "  --version", "Operands:\n  WORD", "A note.\n"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
    }
    std::size_t start = 0;
    // end - start leaves out the newline, so a line may hold 79 characters.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
}

}  // namespace
}  // namespace kelt::platform
