/*
 * Answers for the bot whether to show the black five; the counting and the limit for ByStrength
 * are left to the strategy code, which is handed a copy of the hand.
 */
#include "bot/black_five_rule.h"

#include <vector>

#include "strategy/basic_player.h"

namespace kelt::bot {

int HandStrength(std::span<const std::int32_t> hand) {
    return strategy::BlackFiveCount(std::vector<std::int32_t>(hand.begin(), hand.end()));
}

bool ShouldShowBlackFive(BlackFivePolicy policy, std::span<const std::int32_t> hand) {
    switch (policy) {
        case BlackFivePolicy::Never:
            return false;
        case BlackFivePolicy::Always:
            return true;
        case BlackFivePolicy::ByStrength:
            return strategy::ShowByCount(std::vector<std::int32_t>(hand.begin(), hand.end()));
    }
    // Reached only with a value that no case names.
    return false;
}

}  // namespace kelt::bot
