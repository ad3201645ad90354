#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelt::platform {

// What --help shows besides the options: the usage lines (each after "Usage: PROGRAM "), one
// paragraph on what the program is, and paragraphs after the options (files, modes, notes).
struct CommandLineText {
    std::string program;
    std::vector<std::string> synopses;
    std::string summary;
    std::vector<std::string> notes;
    std::string optionsTitle = "Options:";
};

// A program's options, parsed the way users expect: --help prints the usage to standard output
// and exits 0, --version prints "PROGRAM VERSION" and exits 0, an unknown option or a missing
// or refused value prints the problem and the usage to standard error and exits 2. Options
// may come in any order and be repeated (the last wins unless the handler collects them); the
// first argument that is no option, and every one after it, is an operand, as is everything
// after "--". The manual pages are made from this --help text (help2man), so each option's
// help is one line a reader of the manual understands.
class CCommandLine {
public:
    explicit CCommandLine(CommandLineText text);

    CCommandLine& Flag(std::string name, std::string help, std::function<void()> take);
    // `take` returns false when it refuses the value ("bad value for --port: x").
    CCommandLine& Value(std::string name, std::string valueName, std::string help,
                        std::function<bool(const std::string&)> take);
    // Operands are refused unless a name for them is given here (shown in the help).
    CCommandLine& Operands(std::string name, std::string help, std::vector<std::string>* into);

    // nullopt when the program is to run; otherwise the exit status, the help or the problem
    // already printed.
    std::optional<int> Parse(int argc, const char* const* argv) const;
    std::optional<int> Parse(const std::vector<std::string>& args) const;

    // A paragraph for the end of the help (e.g. another mode's OptionsHelp()).
    CCommandLine& Note(std::string note);

    // The whole --help text.
    std::string Help() const;
    // The options' title and their lines, as in the help.
    std::string OptionsHelp() const;
    // Prints "PROGRAM: problem" and the usage lines to standard error; returns 2. For checks
    // after parsing (a required option left out, two that exclude each other).
    int Refuse(std::string_view problem) const;

private:
    struct Option {
        std::string name;
        std::string valueName;  // empty for a flag
        std::string help;
        std::function<bool(const std::string&)> take;
    };
    const Option* Find(std::string_view name) const;
    std::string UsageLines() const;

    CommandLineText text_;
    std::vector<Option> options_;
    std::string operandName_;
    std::string operandHelp_;
    std::vector<std::string>* operands_ = nullptr;
};

// Parsers for option values: whole decimal numbers within [low, high].
std::function<bool(const std::string&)> IntInto(int* value, int low, int high);
std::function<bool(const std::string&)> StringInto(std::string* value);

}  // namespace kelt::platform
