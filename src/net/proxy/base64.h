#pragma once

#include <string>
#include <string_view>

namespace kelt::net {

// Standard Base64 (RFC 4648, section 4) with padding and without line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace kelt::net
