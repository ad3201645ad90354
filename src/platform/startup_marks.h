#pragma once

#include <string_view>

namespace kelt::platform {

// Start-up milestones for a benchmark that starts the programs from outside: when the
// environment names a file in KELT_STARTUP_MARKS, Mark appends "<name> <seconds> <pid>" to it,
// the time read from the monotonic clock (the one std::chrono::steady_clock reads on Linux).
// Without the variable it does nothing.
bool StartupMarksWanted();
void AppendStartupMark(std::string_view name);

}  // namespace kelt::platform
