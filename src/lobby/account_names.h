#pragma once

#include <string>

namespace kelt::lobby {

// Names: 2 to 16 characters, each with a GBK form (the clients' name fields are GBK), no
// control characters or blanks at either end, and the GBK form fits the 31-byte field.
bool IsValidAccountName(const std::string& utf8);
// Passwords: 8 to 128 bytes.
bool IsValidPassword(const std::string& password);

}  // namespace kelt::lobby
