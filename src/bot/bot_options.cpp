/*
 * Turns environment entries and command-line arguments into BotOptions, and BotOptions back into
 * arguments for a restart. Both sources go through Apply, which knows the settings by their option
 * names without the dashes. The environment is read first and the arguments second, so an argument
 * overrides a variable. The first bad entry ends the parse with a message, and the options may
 * then be partly filled.
 */
#include "bot/bot_options.h"

#include <charconv>
#include <string>

namespace kelt::bot {

namespace {

// Takes the whole text or nothing: "250" passes, while "", "250ms" and "-5" are refused. The value
// can be overwritten even when the result is false, so a caller must not go on with it then.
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

// Only the two exact words count, case included; with another text the value stays as it was.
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

// One setting by name, from an option or the environment.
bool Apply(const std::string& name, const std::string& value, BotOptions& options,
           std::string& error) {
    bool ok = true;
    if (name == "delay-ms") {
        ok = ParseInt(value, options.delayMs);
    } else if (name == "log") {
        // Any text is accepted here; whether the path can be opened shows only when the log is
        // opened.
        options.logPath = value;
    } else if (name == "black-five") {
        ok = ParsePolicy(value, options.blackFive);
    } else if (name == "exit-vote") {
        ok = ParseYesNo(value, "agree", "refuse", options.agreeToExit);
    } else if (name == "look-cards") {
        ok = ParseYesNo(value, "allow", "forbid", options.allowLookCards);
    } else if (name == "ask-look") {
        ok = ParseYesNo(value, "each-deal", "never", options.askLookCards);
    } else {
        error = "unknown option --" + name;
        return false;
    }
    if (!ok)
        error = "bad value for " + name + ": " + value;
    return ok;
}

}  // namespace

const char* BotUsage() {
    return "usage: kelt-bot [--delay-ms N] [--log FILE|-] [--black-five never|always|strength]\n"
           "                [--exit-vote agree|refuse] [--look-cards allow|forbid]\n"
           "                [--ask-look each-deal|never] [--standalone]\n"
           "                LAUNCH-LINE";
}

std::vector<std::string> FormatBotOptions(const BotOptions& options) {
    // A setting added to Apply needs its words here too, spelled the same, or a restart would lose
    // it.
    const char* policy = options.blackFive == BlackFivePolicy::Never    ? "never"
                         : options.blackFive == BlackFivePolicy::Always ? "always"
                                                                        : "strength";
    // These settings are written even at their defaults, because arguments win over the
    // environment when the list is parsed again.
    std::vector<std::string> args = {"--delay-ms",   std::to_string(options.delayMs),
                                     "--black-five", policy,
                                     "--exit-vote",  options.agreeToExit ? "agree" : "refuse",
                                     "--look-cards", options.allowLookCards ? "allow" : "forbid",
                                     "--ask-look",   options.askLookCards ? "each-deal" : "never"};
    // An empty path is the default and needs no argument.
    if (!options.logPath.empty()) {
        args.push_back("--log");
        args.push_back(options.logPath);
    }
    if (options.standalone)
        args.push_back("--standalone");
    return args;
}

bool ParseBotOptions(const std::vector<std::string>& args,
                     const std::vector<std::string>& environment, BotOptions& options,
                     std::string& error) {
    static const struct {
        // The equals sign belongs to the prefix, so a longer variable name that merely starts the
        // same does not match.
        const char* variable;
        const char* option;
    } kEnvironment[] = {{"KELT_BOT_DELAY_MS=", "delay-ms"},
                        {"KELT_BOT_LOG=", "log"},
                        {"KELT_BOT_BLACK_FIVE=", "black-five"},
                        {"KELT_BOT_EXIT_VOTE=", "exit-vote"},
                        {"KELT_BOT_LOOK_CARDS=", "look-cards"}};
    for (const std::string& entry : environment) {
        for (const auto& e : kEnvironment) {
            const std::string prefix = e.variable;
            // For example, "KELT_BOT_DELAY_MS=250" becomes the setting "delay-ms" with the value
            // "250". Entries that match no prefix are passed over.
            if (entry.rfind(prefix, 0) == 0 &&
                !Apply(e.option, entry.substr(prefix.size()), options, error)) {
                return false;
            }
        }
    }
    bool haveLine = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Tested first because it takes no value; it is therefore accepted after the launch line
        // as well.
        if (arg == "--standalone") {
            options.standalone = true;
        } else if (arg.rfind("--", 0) == 0 && !haveLine) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + arg;
                return false;
            }
            // The increment consumes the value, so the loop does not see it as an argument of its
            // own, even if it begins with dashes.
            if (!Apply(arg.substr(2), args[++i], options, error))
                return false;
        } else if (!haveLine) {
            options.launchLine = arg;
            haveLine = true;
        } else {
            // Once the line is known, another argument ends here, a late option with a value
            // included.
            error = "more than one launch line";
            return false;
        }
    }
    if (!haveLine) {
        error = "missing launch line";
        return false;
    }
    return true;
}

}  // namespace kelt::bot
