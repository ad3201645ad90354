#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "table/card_table.h"

namespace kelt::table {

// Searches the own hand for a play that beats `lastPlay`, trying candidates from the weakest
// cards up (the hand is sorted strongest first, so from the last slot towards the first). Each
// candidate is selected in `cards` and accepted when `isValid` approves the selection; the
// first accepted one is left selected and returned in `codes`. Nothing found leaves the hand
// unselected.
bool FindBeatingPlay(CCardTable& cards, const CardList& lastPlay,
                     const std::function<bool()>& isValid, std::vector<std::int32_t>& codes);

}  // namespace kelt::table
