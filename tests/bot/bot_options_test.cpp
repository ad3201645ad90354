/*
 * Checks how a bot's options are read from arguments and environment, how they survive a restart,
 * and when a hand is strong enough to show the black five. Parsing returns no value on success and
 * 2 on a refusal, and fills an options object that the caller supplies. The restart checks close
 * the loop: options become arguments again and are parsed with an empty environment, so whatever
 * the arguments fail to carry comes back as a default.
 */
#include "bot/bot_options.h"

#include <gtest/gtest.h>

#include "bot/black_five_rule.h"
#include "bot/bot_app.h"
#include "platform/process.h"
#include "rules/cards.h"
#include "shell/launch_command_line.h"

namespace kelt::bot {
namespace {

TEST(BotOptions, OptionsOverrideTheEnvironmentAndTheLineComesLast) {
    BotOptions options;
    ASSERT_EQ(
        ParseBotOptions({"--delay-ms", "0", "--exit-vote", "refuse", "7|h|1"},
                        {"KELT_BOT_DELAY_MS=250", "KELT_BOT_BLACK_FIVE=never", "PATH=/x"}, options),
        std::nullopt);
    EXPECT_EQ(options.delayMs, 0);
    // Set only in the environment, so it takes effect, whereas the delay of 250 there loses to the
    // 0 given as an option.
    EXPECT_EQ(options.blackFive, BlackFivePolicy::Never);
    EXPECT_FALSE(options.agreeToExit);
    // Neither source mentions this one, so the default shows.
    EXPECT_TRUE(options.allowLookCards);
    EXPECT_EQ(options.launchLine, "7|h|1");
    EXPECT_EQ(options.level, strategy::Level::Basic) << "today's player unless asked";
}

TEST(BotOptions, HumanPaceIsTheDefaultAndSurvivesARestart) {
    BotOptions options;
    ASSERT_EQ(ParseBotOptions({"line"}, {"KELT_BOT_LEVEL=medium"}, options), std::nullopt);
    EXPECT_EQ(options.delayMs, BotOptions::kHumanPace);
    EXPECT_EQ(options.level, strategy::Level::Medium);
    std::vector<std::string> args = FormatBotOptions(options);
    // The formatted options leave out the launch line; it has to be added, since arguments without
    // one are refused.
    args.push_back("line");
    BotOptions again;
    ASSERT_EQ(ParseBotOptions(args, {}, again), std::nullopt);
    EXPECT_EQ(again.delayMs, BotOptions::kHumanPace);
    EXPECT_EQ(again.level, strategy::Level::Medium);
}

TEST(BotOptions, RejectsBadValuesAndAMissingLine) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
    };
    // A second bare word fails because only one launch line is allowed. A bad value in the
    // environment is refused just like one on the command line, not skipped.
    const Case cases[] = {{{"--delay-ms", "-5", "line"}, {}},
                          {{"--black-five", "sometimes", "line"}, {}},
                          {{"--bogus", "1", "line"}, {}},
                          {{"--delay-ms", "0"}, {}},
                          {{"--level", "expert", "line"}, {}},
                          {{"line"}, {"KELT_BOT_LEVEL=grandmaster"}},
                          {{"line", "other"}, {}},
                          {{"line"}, {"KELT_BOT_DELAY_MS=soon"}}};
    for (const Case& c : cases) {
        BotOptions options;
        EXPECT_EQ(ParseBotOptions(c.args, c.environment, options), 2) << c.args[0];
    }
}

// The bot with its program start caught.
class RestartingBot : public CBotApp {
public:
    using CBotApp::CBotApp;
    std::string program;
    std::vector<std::string> args;

protected:
    // Restart ends up here; recording the call and reporting success lets the test read the new
    // command line without a second process being started.
    bool StartProgram(const std::string& path, const std::vector<std::string>& arguments) override {
        program = path;
        args = arguments;
        return true;
    }
};

TEST(BotRestart, KeepsTheCommandLineOptions) {
    BotOptions options;
    ASSERT_EQ(ParseBotOptions({"--delay-ms", "0", "--log", "/tmp/bot logs/", "--black-five",
                               "always", "--exit-vote", "refuse", "--look-cards", "forbid",
                               "--level", "高级", "--search-ms", "300", "--standalone", "7|h|1"},
                              {}, options),
              std::nullopt);
    RestartingBot bot(options);
    // The restart builds its launch line from these fields, not from the text 7|h|1 parsed above,
    // so user 2002 and chair 1 must come back.
    bot.Launch().userId = 2002;
    bot.Launch().tableNo = 3;
    bot.Launch().chairNo = 1;
    bot.Launch().watcher = 1;
    ASSERT_TRUE(bot.Restart());
    EXPECT_EQ(bot.program, platform::GetOwnProgramPath());

    // The variables of this environment must not be what carries the options over.
    BotOptions again;
    ASSERT_EQ(ParseBotOptions(bot.args, {}, again), std::nullopt);
    EXPECT_EQ(again.delayMs, 0);
    EXPECT_EQ(again.level, strategy::Level::Strong);
    EXPECT_EQ(again.budget.maxMillis, 300);
    EXPECT_EQ(again.logPath, "/tmp/bot logs/");
    EXPECT_EQ(again.blackFive, BlackFivePolicy::Always);
    EXPECT_FALSE(again.agreeToExit);
    EXPECT_FALSE(again.allowLookCards);
    EXPECT_TRUE(again.standalone);

    shell::LaunchParams line;
    ASSERT_TRUE(shell::ParseLaunchCommandLine(again.launchLine, 0, line)) << again.launchLine;
    EXPECT_EQ(line.userId, 2002);
    EXPECT_EQ(line.chairNo, 1);
    // A watcher value of 1 went in; the new line resets it to 0 and raises the restarted flag.
    EXPECT_EQ(line.watcher, 0);
    EXPECT_EQ(line.restarted, 1);
}

TEST(BotBlackFiveRule, ShowsOnlyAStrongHandByDefault) {
    // Black five, another 5, a 3 and four 9s: 3 + 3 + 2 + 3 = 11.
    const std::vector<std::int32_t> strong = {
        rules::kBlackFive,     rules::MakeCard(0, 2), rules::MakeCard(0, 13), rules::MakeCard(0, 6),
        rules::MakeCard(1, 6), rules::MakeCard(2, 6), rules::MakeCard(3, 6)};
    const std::vector<std::int32_t> weak = {rules::kBlackFive, rules::MakeCard(0, 1),
                                            rules::MakeCard(1, 4), rules::MakeCard(2, 7),
                                            rules::MakeCard(0, 12)};
    EXPECT_EQ(HandStrength(strong), 11);
    // The black five's 3 points leave 1 for the other four cards. The deciding limit thus lies
    // above 4 and no higher than 11.
    EXPECT_EQ(HandStrength(weak), 4);
    EXPECT_TRUE(ShouldShowBlackFive(BlackFivePolicy::ByStrength, strong));
    EXPECT_FALSE(ShouldShowBlackFive(BlackFivePolicy::ByStrength, weak));
    // Always and Never are each tried with the hand that strength alone would decide the other
    // way, so the policy must win over the count.
    EXPECT_TRUE(ShouldShowBlackFive(BlackFivePolicy::Always, weak));
    EXPECT_FALSE(ShouldShowBlackFive(BlackFivePolicy::Never, strong));
}

}  // namespace
}  // namespace kelt::bot
