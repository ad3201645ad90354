/*
 * Splits the hall's bar-separated list into names numbered from 0 and looks them up by id.
 */
#include "protocol/level_names.h"

namespace kelt::protocol {

void CLevelNames::LoadList(std::string_view gbkList) {
    // The list is a zero-terminated text inside its field.
    if (const auto zero = gbkList.find('\0'); zero != std::string_view::npos) {
        gbkList = gbkList.substr(0, zero);
    }
    constexpr std::int32_t kMaxNames = 60;
    for (std::int32_t id = 0; id < kMaxNames; ++id) {
        // "A|B||C" stores A under 0 and B under 1, then stops at the empty third name without
        // reaching C. Without a bar, substr takes the whole rest as the last name.
        const auto bar = gbkList.find('|');
        const std::string_view name = gbkList.substr(0, bar);
        if (name.empty()) {
            break;
        }
        names_[id] = std::string(name);
        if (bar == std::string_view::npos) {
            break;
        }
        gbkList.remove_prefix(bar + 1);
    }
}

std::string CLevelNames::Get(std::int32_t id) const {
    const auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
}

}  // namespace kelt::protocol
