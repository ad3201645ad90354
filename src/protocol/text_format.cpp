/*
 * Formats into a string in two passes, first measuring the length and then writing.
 */
#include "protocol/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kelt::protocol {

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up its va_list, so it works on a copy and leaves args for writing.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace kelt::protocol
