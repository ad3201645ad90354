#include "ui/skin_config/skin_menu_order.h"

#include <algorithm>

namespace kelt::ui {

std::vector<int> SkinMenuOrder(int count) {
    // Iteration order of the map, then reversed by inserting each item at the top.
    std::vector<int> iteration;
    for (int group = 0; group * 16 < count; ++group) {
        const int last = std::min(count, (group + 1) * 16) - 1;
        for (int index = last; index >= group * 16; --index) {
            iteration.push_back(index);
        }
    }
    return {iteration.rbegin(), iteration.rend()};
}

}  // namespace kelt::ui
