#pragma once

#include <optional>
#include <string>
#include <vector>

#include "strategy/computer_player.h"

namespace kelt::bot {

enum class BlackFivePolicy { Never, Always, ByStrength };

// How the computer player behaves. The hall starts it with the launch line alone; the rest
// comes from options before the line or from the environment (KELT_BOT_DELAY_MS,
// KELT_BOT_LOG, KELT_BOT_BLACK_FIVE, KELT_BOT_EXIT_VOTE, KELT_BOT_LOOK_CARDS, KELT_BOT_LEVEL).
struct BotOptions {
    // Before each move and answer: kHumanPace takes a person's varying time (human_pace.h);
    // a fixed number of ms otherwise, 0 for tests.
    static constexpr int kHumanPace = -1;
    int delayMs = kHumanPace;
    strategy::Level level = strategy::Level::Basic;
    strategy::SearchBudget budget;  // of the strong level
    // Decision log: empty none, "-" standard error, a path ending in '/' a folder that gets
    // bot-<user id>.log per player.
    std::string logPath;
    BlackFivePolicy blackFive = BlackFivePolicy::ByStrength;
    bool agreeToExit = true;  // vote on another player's request to leave
    bool allowLookCards = true;
    bool askLookCards = false;  // as a watcher, ask the watched player to show his cards
    bool standalone = false;    // no hall: the bot makes its own roster entry
    std::string launchLine;
};

// Parses "kelt-bot [options] LAUNCH-LINE" over the settings of `environment` ("NAME=value"
// entries). nullopt to run; otherwise the exit status, the help (0) or the problem with the
// usage (2) printed.
std::optional<int> ParseBotOptions(const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment,
                                   BotOptions& options);

// The options as arguments that ParseBotOptions reads back to the same settings, without the
// launch line (a restart puts its own line after them).
std::vector<std::string> FormatBotOptions(const BotOptions& options);

}  // namespace kelt::bot
