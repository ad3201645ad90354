#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelt::ui {

struct ColumnSpec {
    std::string title;
    int width = 0;
    int format = 0;  // 0 left-aligned, 1 right-aligned, 2 centred
};

// "title|width|format|..." three fields per column, a trailing "|" allowed; at most 1024
// fields are read and an incomplete last column is ignored.
std::vector<ColumnSpec> ParseColumnSpec(std::string_view text);

}  // namespace kelt::ui
