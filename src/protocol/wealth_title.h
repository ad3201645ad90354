#pragma once

#include <cstdint>
#include <string_view>

namespace kelt::protocol {

// The title for an amount of silver (UTF-8).
std::string_view GetWealthTitle(std::int64_t silver);

}  // namespace kelt::protocol
