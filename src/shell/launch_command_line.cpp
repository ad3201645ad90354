/*
 * Converts between the hall's launch line, fields separated by bars, and LaunchParams. Parsing
 * strips the outer quotes, splits the line into views and converts the fields by position;
 * formatting writes the same positions back, so a line can be handed on to a restarted program.
 * The field order in the two functions has to stay the same.
 */
#include "shell/launch_command_line.h"

#include <vector>

#include "platform/gbk.h"
#include "platform/text_utils.h"

namespace kelt::shell {
namespace {

// The views point into line, which must outlive them. Empty fields count: "a||b" gives three, "a|"
// gives two and an empty line gives one. Once 30 fields are found, the rest of the line is
// dropped.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (static_cast<int>(fields.size()) < kLaunchMaxFields) {
        const auto bar = line.find('|', pos);
        if (bar == std::string_view::npos) {
            fields.push_back(line.substr(pos));
            break;
        }
        fields.push_back(line.substr(pos, bar - pos));
        pos = bar + 1;
    }
    return fields;
}

std::string WithoutBars(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '|') {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool ParseLaunchCommandLine(std::string_view line, int defaultPort, LaunchParams& params) {
    if (!line.empty() && line.front() == '"') {
        // The last character goes without a look at what it is. A lone quote becomes an empty
        // line, which then fails the field count.
        line = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view();
    }
    const auto fields = SplitFields(line);
    if (static_cast<int>(fields.size()) < kLaunchRequiredFields) {
        return false;
    }
    // Does not check the index, so each use needs the field count tested first; the test above
    // covers 0 to 8.
    const auto number = [&](std::size_t i) { return platform::ParseDecimalInt(fields[i]); };
    LaunchParams p;  // an absent field takes its default
    p.gameId = number(0);
    p.serverHost = platform::CutUtf8(fields[1], LaunchParams::kServerHostMax);
    p.roomId = number(2);
    p.hallWindow = number(3);
    p.hallValue = number(4);
    p.userId = number(5);
    p.tableNo = number(6);
    p.chairNo = number(7);
    p.watcher = number(8);
    if (fields.size() > 9) {
        p.restarted = number(9);
    }
    if (fields.size() > 10) {
        p.caption = platform::CutUtf8ToGbkLength(fields[10], LaunchParams::kCaptionMax);
    }
    if (fields.size() > 11) {
        p.serverPort = number(11);
    }
    if (fields.size() > 12) {
        p.roomOptions = number(12);
    }
    if (fields.size() > 13) {
        p.roomFlags = number(13);
    }
    if (fields.size() > 14) {
        p.roomValue = number(14);
    }
    // Catches both a missing port field and an explicit 0.
    if (p.serverPort == 0) {
        p.serverPort = defaultPort;
    }
    // Assigned only here, so a refused line leaves the caller's values alone.
    params = std::move(p);
    return true;
}

// Rejoins a line that was split at spaces: "7|My" and "Room|0" become "7|My Room|0". Without
// arguments the result is empty, which ParseLaunchCommandLine refuses.
std::string LaunchLineFromArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

// Writes all 15 fields, empty ones included, since the parser goes by position. Default params
// give 0||0|0|0|0|-1|-1|0|0||0|0|0|0 between the quotes.
std::string FormatLaunchCommandLine(const LaunchParams& p, bool quoted) {
    std::string line;
    const auto add = [&line](const std::string& field, bool last = false) {
        line += field;
        if (!last) {
            line += '|';
        }
    };
    add(std::to_string(p.gameId));
    add(WithoutBars(p.serverHost));
    add(std::to_string(p.roomId));
    add(std::to_string(p.hallWindow));
    add(std::to_string(p.hallValue));
    add(std::to_string(p.userId));
    add(std::to_string(p.tableNo));
    add(std::to_string(p.chairNo));
    add(std::to_string(p.watcher));
    add(std::to_string(p.restarted));
    add(WithoutBars(p.caption));
    add(std::to_string(p.serverPort));
    add(std::to_string(p.roomOptions));
    add(std::to_string(p.roomFlags));
    // No bar after the last field, as it would add an empty sixteenth one.
    add(std::to_string(p.roomValue), true);
    return quoted ? "\"" + line + "\"" : line;
}

}  // namespace kelt::shell
