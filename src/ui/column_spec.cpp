/*
 * Splits the text at its bars and then groups the fields by three into columns.
 */
#include "ui/column_spec.h"

#include <cstdlib>

namespace kelt::ui {

std::vector<ColumnSpec> ParseColumnSpec(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // A trailing bar leaves start at the text's end and so adds no empty field, while an empty
    // field between two bars is kept.
    while (start < text.size() && fields.size() < 1024) {
        const std::size_t bar = text.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<ColumnSpec> columns;
    // For "Name|80|0|Score|60" there are five fields; at i = 3 the test 5 < 5 fails, so only Name
    // becomes a column.
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        ColumnSpec column;
        column.title = fields[i];
        // Text that does not start with a number reads as 0.
        column.width = static_cast<int>(std::strtol(fields[i + 1].c_str(), nullptr, 10));
        column.format = static_cast<int>(std::strtol(fields[i + 2].c_str(), nullptr, 10));
        columns.push_back(std::move(column));
    }
    return columns;
}

}  // namespace kelt::ui
