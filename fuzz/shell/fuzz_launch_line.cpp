// The hall's launch line. A line that is accepted is written back as the program writes it
// for its restart; that line must be accepted again and give the same fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/launch_command_line.h"

using namespace kelt::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14)
        return 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    LaunchParams params;
    if (!ParseLaunchCommandLine(line, 21204, params))
        return 0;
    const std::string written = FormatLaunchCommandLine(params);
    LaunchParams again;
    if (!ParseLaunchCommandLine(written, 21204, again))
        __builtin_trap();
    if (FormatLaunchCommandLine(again) != written)
        __builtin_trap();
    return 0;
}
