#pragma once

#include <cstdint>
#include <span>

#include "bot/bot_options.h"

namespace kelt::bot {

// Whether to show the black five (doubling the stakes). The strength rule counts the cards
// that win tricks: each 5 three points, each 3 two, each 2 one, and three more for every rank
// held four times; it shows from 8 points.
bool ShouldShowBlackFive(BlackFivePolicy policy, std::span<const std::int32_t> hand);
int HandStrength(std::span<const std::int32_t> hand);

}  // namespace kelt::bot
