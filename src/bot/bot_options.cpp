/*
 * Reads the bot's settings from the environment and the command line, and writes them back as
 * arguments for a restart. Both sources go through Apply, which knows each setting by its option
 * name without the dashes, so a value is checked by the same rule wherever it comes from.
 * ParseBotOptions applies the environment first and the command line second, then takes the launch
 * line as the single operand. A new setting needs a branch in Apply, a row in kValues and an entry
 * in FormatBotOptions, or a restart loses it.
 */
#include "bot/bot_options.h"

#include <charconv>
#include <string>

#include "platform/command_line.h"

namespace kelt::bot {

namespace {

// Takes the whole text or refuses it: "600" passes, "600ms" stops before the end, "-5" is
// negative, and empty text or a number too large for int sets ec.
bool ParseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0;
}

bool ParsePolicy(const std::string& text, BlackFivePolicy& policy) {
    if (text == "never") {
        policy = BlackFivePolicy::Never;
    } else if (text == "always") {
        policy = BlackFivePolicy::Always;
    } else if (text == "strength") {
        policy = BlackFivePolicy::ByStrength;
    } else {
        return false;
    }
    return true;
}

// Each setting brings its own pair of words. Any other text is refused and leaves value unchanged.
bool ParseYesNo(const std::string& text, const char* yes, const char* no, bool& value) {
    if (text == yes) {
        value = true;
    } else if (text == no) {
        value = false;
    } else {
        return false;
    }
    return true;
}

// One setting by name, from an option or the environment. False for a refused value.
bool Apply(const std::string& name, const std::string& value, BotOptions& options) {
    if (name == "delay-ms") {
        // The word shares one field with the numbers: it is stored as kHumanPace, while "250" is
        // stored as 250.
        if (value == "human") {
            options.delayMs = BotOptions::kHumanPace;
            return true;
        }
        return ParseInt(value, options.delayMs);
    }
    if (name == "level") {
        return strategy::ParseLevel(value, options.level);
    }
    if (name == "search-ms") {
        return ParseInt(value, options.budget.maxMillis);
    }
    if (name == "log") {
        options.logPath = value;
        return true;
    }
    if (name == "black-five") {
        return ParsePolicy(value, options.blackFive);
    }
    if (name == "exit-vote") {
        return ParseYesNo(value, "agree", "refuse", options.agreeToExit);
    }
    if (name == "look-cards") {
        return ParseYesNo(value, "allow", "forbid", options.allowLookCards);
    }
    if (name == "ask-look") {
        return ParseYesNo(value, "each-deal", "never", options.askLookCards);
    }
    // An unknown name is refused like a bad value, so a row in kValues without a branch here can
    // never be set.
    return false;
}

}  // namespace

// The counterpart of ParseBotOptions, used for the restart. The settings are spelled out even when
// they equal the defaults, because the new process reads the environment again and only an
// explicit option overrides it. The launch line is left to the caller.
std::vector<std::string> FormatBotOptions(const BotOptions& options) {
    const char* policy = options.blackFive == BlackFivePolicy::Never    ? "never"
                         : options.blackFive == BlackFivePolicy::Always ? "always"
                                                                        : "strength";
    // The human pace goes back as its word, since the number that marks it is internal to
    // BotOptions.
    const std::string delay = options.delayMs == BotOptions::kHumanPace
                                  ? std::string("human")
                                  : std::to_string(options.delayMs);
    std::vector<std::string> args = {"--level",      strategy::LevelWord(options.level),
                                     "--delay-ms",   delay,
                                     "--search-ms",  std::to_string(options.budget.maxMillis),
                                     "--black-five", policy,
                                     "--exit-vote",  options.agreeToExit ? "agree" : "refuse",
                                     "--look-cards", options.allowLookCards ? "allow" : "forbid",
                                     "--ask-look",   options.askLookCards ? "each-deal" : "never"};
    if (!options.logPath.empty()) {
        args.push_back("--log");
        args.push_back(options.logPath);
    }
    // A flag without a value has no opposite to write, so it appears only when set.
    if (options.standalone)
        args.push_back("--standalone");
    return args;
}

std::optional<int> ParseBotOptions(const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment,
                                   BotOptions& options) {
    std::vector<std::string> operands;
    platform::CCommandLine commandLine({
        .program = "kelt-bot",
        .synopses = {"[OPTION]... LAUNCH-LINE"},
        .summary = "A computer player of kelt for one seat. The hall starts it with the launch "
                   "line as its single argument, as it starts the table client; the options "
                   "before the line tune how it plays.",
        .notes = {"Environment: KELT_BOT_LEVEL, KELT_BOT_DELAY_MS, KELT_BOT_LOG, "
                  "KELT_BOT_BLACK_FIVE, KELT_BOT_EXIT_VOTE and KELT_BOT_LOOK_CARDS set the options "
                  "of the same name; an option on the command line wins."},
    });
    const struct {
        const char* name;
        const char* valueName;
        const char* help;
    } kValues[] = {
        {"level", "basic|medium|strong",
         "how well it plays: 初级 (the table's auto-play), 中级 or 高级 (basic)"},
        {"delay-ms", "N|human",
         "pause N ms before each move and answer; human: a person's varying 0.6-2 s (human)"},
        {"search-ms", "N", "the most the strong level thinks about one move, 0 no limit (600)"},
        {"log", "FILE|-",
         "the decision log: a file, - for standard error, or a folder ending in /"},
        {"black-five", "never|always|strength", "when to show the black five (strength)"},
        {"exit-vote", "agree|refuse", "the vote on another player's request to leave (agree)"},
        {"look-cards", "allow|forbid", "whether a watcher may see this player's cards (allow)"},
        {"ask-look", "each-deal|never", "as a watcher, ask the watched player to show his cards"},
    };
    for (const auto& v : kValues) {
        const std::string name = v.name;
        // The reader runs later, during Parse, when this round's name is gone; it therefore keeps
        // its own copy of the name. options is the caller's object and can be captured by
        // reference.
        commandLine.Value(
            "--" + name, v.valueName, v.help,
            [name, &options](const std::string& value) { return Apply(name, value, options); });
    }
    commandLine
        .Flag("--standalone", "no hall: make its own roster entry",
              [&options] { options.standalone = true; })
        .Operands("LAUNCH-LINE", "the hall's launch line", &operands);

    // The "=" belongs to the prefix, so that a longer variable name with the same beginning does
    // not match. search-ms, ask-look and standalone have no variable and can be set only on the
    // command line.
    static const struct {
        const char* variable;
        const char* option;
    } kEnvironment[] = {
        {"KELT_BOT_DELAY_MS=", "delay-ms"},     {"KELT_BOT_LOG=", "log"},
        {"KELT_BOT_BLACK_FIVE=", "black-five"}, {"KELT_BOT_EXIT_VOTE=", "exit-vote"},
        {"KELT_BOT_LOOK_CARDS=", "look-cards"}, {"KELT_BOT_LEVEL=", "level"}};
    // Runs before Parse, so that options given on the command line overwrite these values.
    for (const std::string& entry : environment) {
        for (const auto& e : kEnvironment) {
            const std::string prefix = e.variable;
            // rfind from position 0 tests only the start of the entry. "KELT_BOT_DELAY_MS=250"
            // hands "250" to Apply under the name delay-ms.
            if (entry.rfind(prefix, 0) == 0 &&
                !Apply(e.option, entry.substr(prefix.size()), options)) {
                // A bad variable ends the start even if an option on the command line would have
                // replaced it, because the arguments are not read yet.
                return commandLine.Refuse("bad value in the environment: " + entry);
            }
        }
    }
    // An exit status from Parse goes out before the operands are counted, so a request for help
    // does not end in a complaint about a missing launch line.
    if (const auto exit = commandLine.Parse(args)) {
        return exit;
    }
    // The launch line must arrive as one argument. If it is split at its blanks, it counts as
    // several operands and is refused.
    if (operands.size() != 1) {
        return commandLine.Refuse(operands.empty() ? "missing launch line"
                                                   : "more than one launch line");
    }
    options.launchLine = operands.front();
    return std::nullopt;
}

}  // namespace kelt::bot
