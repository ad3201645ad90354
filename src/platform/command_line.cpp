/*
 * Parses a program's arguments against a table of options and prints usage, help, version and
 * error texts built from that same table. Flag, Value, Operands and Note fill the object first and
 * return it, so the calls can be chained. Parse then walks the arguments once and hands each value
 * to the handler stored with its option. Its result is empty when parsing succeeded, 0 after help
 * or version was printed, and 2 after Refuse reported a problem. Handlers run as their options are
 * met, so those before a bad argument have already taken effect.
 */
#include "platform/command_line.h"

#include <charconv>
#include <cstdio>
#include <utility>

#ifndef KELT_VERSION
#error "KELT_VERSION is set by the build (src/platform/CMakeLists.txt)"
#endif

namespace kelt::platform {

namespace {
constexpr std::size_t kHelpColumn = 28;
constexpr std::size_t kWidth = 79;

// Breaks each line of `text` longer than the width at spaces; the continuation lines are
// indented by `indent`, or with no indent given those of an indented line (a table of a
// note) to the help column.
std::string Wrap(const std::string& text, std::size_t indent) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        const std::size_t own = line.find_first_not_of(' ');
        // Without an indent, a line that starts with spaces continues at column 28 and an
        // unindented one at column 0; a blank line has no first character and keeps 0.
        const std::size_t hang =
            indent == 0 && own != 0 && own != std::string::npos ? kHelpColumn : indent;
        while (line.size() > kWidth) {
            // The search includes index 79, so a piece cut there is exactly 79 characters long.
            const std::size_t cut = line.rfind(' ', kWidth);
            // A space inside the hanging indent is no place to break: cutting there would rebuild
            // the same line and loop forever. A 60-character word after 28 spaces is therefore
            // left whole at 88 characters.
            if (cut == std::string::npos || cut <= hang) {
                break;
            }
            out += line.substr(0, cut) + "\n";
            line = std::string(hang, ' ') + line.substr(cut + 1);
        }
        out += line;
        if (end == text.size()) {
            break;
        }
        out += "\n";
        start = end + 1;
    }
    return out;
}
}  // namespace

CCommandLine::CCommandLine(CommandLineText text) : text_(std::move(text)) {}

CCommandLine& CCommandLine::Flag(std::string name, std::string help, std::function<void()> take) {
    // The empty value name is what marks an entry as a flag for Parse and the help; the wrapper
    // gives it the same handler shape as a valued option and never rejects.
    options_.push_back(
        {std::move(name), {}, std::move(help), [take = std::move(take)](const std::string&) {
             take();
             return true;
         }});
    return *this;
}

CCommandLine& CCommandLine::Value(std::string name, std::string valueName, std::string help,
                                  std::function<bool(const std::string&)> take) {
    options_.push_back({std::move(name), std::move(valueName), std::move(help), std::move(take)});
    return *this;
}

CCommandLine& CCommandLine::Operands(std::string name, std::string help,
                                     std::vector<std::string>* into) {
    operandName_ = std::move(name);
    operandHelp_ = std::move(help);
    // The vector stays the caller's and must outlive Parse; a null pointer means that operands are
    // refused.
    operands_ = into;
    return *this;
}

const CCommandLine::Option* CCommandLine::Find(std::string_view name) const {
    // With duplicate names the first one registered wins.
    for (const Option& option : options_) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

std::optional<int> CCommandLine::Parse(int argc, const char* const* argv) const {
    // Skips the program name, and with an argc of 0 yields an empty list instead of stepping past
    // the end.
    return Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

std::optional<int> CCommandLine::Parse(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as an operand.
        const bool option = arg.size() > 1 && arg[0] == '-';
        if (!option || arg == "--") {
            if (!operands_) {
                return Refuse("unexpected argument " + arg);
            }
            // The first operand ends option parsing, so later arguments are taken as they are,
            // even with a leading dash. A "--" is itself dropped: "-- -x" gives the single operand
            // "-x".
            operands_->assign(args.begin() + static_cast<std::ptrdiff_t>(i + (option ? 1 : 0)),
                              args.end());
            return std::nullopt;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(Help().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", text_.program.c_str(), KELT_VERSION);
            return 0;
        }
        // --name=value is the same as --name value.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* found = Find(name);
        if (!found) {
            return Refuse("unknown option " + name);
        }
        std::string value;
        if (found->valueName.empty()) {
            if (equals != std::string::npos) {
                return Refuse(name + " takes no value");
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed whatever it looks like, so "-3" can be a value;
            // advancing i keeps it from being read as an option.
            value = args[++i];
        } else {
            return Refuse("missing " + found->valueName + " after " + name);
        }
        if (!found->take(value)) {
            return Refuse("bad value for " + name + ": " + value);
        }
    }
    return std::nullopt;
}

std::string CCommandLine::UsageLines() const {
    std::string text;
    for (std::size_t i = 0; i < text_.synopses.size(); ++i) {
        // Unwrapped, "Usage:" and "  or:", the form help2man takes for the synopsis.
        const std::string& synopsis = text_.synopses[i];
        // Both prefixes are seven characters wide, which lines up the program names.
        text += (i == 0 ? "Usage: " : "  or:  ") + text_.program + (synopsis.empty() ? "" : " ") +
                synopsis + "\n";
    }
    return text;
}

CCommandLine& CCommandLine::Note(std::string note) {
    text_.notes.push_back(std::move(note));
    return *this;
}

namespace {
std::string HelpLine(const std::string& left, const std::string& help) {
    std::string entry = "  " + left;
    // At least two spaces must separate the columns: a left part of up to 24 characters shares its
    // line with the help, a longer one pushes the help to the next line.
    entry += entry.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - entry.size(), ' ')
                                             : "\n" + std::string(kHelpColumn, ' ');
    return Wrap(entry + help, kHelpColumn) + "\n";
}
}  // namespace

std::string CCommandLine::OptionsHelp() const {
    std::string text = text_.optionsTitle + "\n";
    for (const Option& option : options_) {
        text +=
            HelpLine(option.valueName.empty() ? option.name : option.name + " " + option.valueName,
                     option.help);
    }
    return text;
}

std::string CCommandLine::Help() const {
    std::string text = UsageLines() + "\n" + Wrap(text_.summary, 0) + "\n\n" + OptionsHelp();
    text += HelpLine("-h, --help", "print this help and exit");
    text += HelpLine("--version", "print the version and exit");
    if (operands_) {
        text += "\nOperands:\n" + HelpLine(operandName_, operandHelp_);
    }
    for (const std::string& note : text_.notes) {
        text += "\n" + Wrap(note, 0) + "\n";
    }
    return text;
}

int CCommandLine::Refuse(std::string_view problem) const {
    // The view need not end in a null character, so its length is passed as the precision.
    std::fprintf(stderr, "%s: %.*s\n%sTry '%s --help' for more.\n", text_.program.c_str(),
                 static_cast<int>(problem.size()), problem.data(), UsageLines().c_str(),
                 text_.program.c_str());
    return 2;
}

// The returned handler keeps the bare pointer, so the target must live until parsing is done; both
// bounds are inclusive.
std::function<bool(const std::string&)> IntInto(int* value, int low, int high) {
    return [value, low, high](const std::string& text) {
        int parsed = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
        // Requires the whole text to be a number: "12x" stops early and fails, as does a value too
        // big for int. The target is then left unchanged.
        if (ec != std::errc() || ptr != end || text.empty() || parsed < low || parsed > high) {
            return false;
        }
        *value = parsed;
        return true;
    };
}

std::function<bool(const std::string&)> StringInto(std::string* value) {
    return [value](const std::string& text) {
        *value = text;
        return true;
    };
}

}  // namespace kelt::platform
