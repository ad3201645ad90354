#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelt::table {

// The name a player says for a card, in UTF-8: suit and rank ("黑桃5"); the jokers by name.
// Used where cards are told rather than drawn (replay steps, the table's spoken status).
std::string CardName(std::int32_t code);
// The names of several cards, separated by "、".
std::string CardNames(std::span<const std::int32_t> codes);

}  // namespace kelt::table
