#pragma once

#include <string>
#include <string_view>

#include "shell/launch_params.h"

namespace kelt::shell {

constexpr int kLaunchMaxFields = 30;
constexpr int kLaunchRequiredFields = 9;

// Fills `params` from the hall's launch line: an enclosing double quote is dropped (the
// first and the last character), the line is split at '|' into at most 30 fields, fields
// 0 and 2-8 are required and converted like atoi (clamped to 32 bits), 9-14 are taken when
// present, the host and the caption are cut to their limits, port 0 becomes defaultPort.
// False (params untouched) when the line has fewer than 9 fields: the program was not
// started by the hall.
bool ParseLaunchCommandLine(std::string_view line, int defaultPort, LaunchParams& params);

// The launch line of the process: its arguments after the program name, joined by one
// space (the hall passes the whole line as one argument).
std::string LaunchLineFromArguments(int argc, const char* const* argv);

// Writes the 15 fields back, "%d|%s|%d|%d|%d|%d|%d|%d|%d|%d|%s|%d|%d|%d|%d", enclosed in
// double quotes when `quoted`. A '|' inside the host or the caption would move every later
// field, so it is left out.
std::string FormatLaunchCommandLine(const LaunchParams& params, bool quoted = true);

}  // namespace kelt::shell
