#pragma once

#include <string>

namespace kelt::protocol {

// printf-style formatting into a string, for the fixed texts whose formats are given in printf
// form. Arguments that come from outside are only ever passed as %s or %d values.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelt::protocol
