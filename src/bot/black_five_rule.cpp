/*
 * Decides from a hand's card codes whether to show the black five; two policies answer outright,
 * the third compares HandStrength with kShowFrom.
 */
#include "bot/black_five_rule.h"

#include <array>

#include "rules/cards.h"

namespace kelt::bot {

namespace {
constexpr int kShowFrom = 8;
}

int HandStrength(std::span<const std::int32_t> hand) {
    // Indexed by rank, so RankOf must stay within 0 to 13.
    std::array<int, 14> count{};
    int score = 0;
    for (std::int32_t code : hand) {
        const int rank = rules::RankOf(code);
        if (rank == 0)
            continue;
        ++count[rank];
        if (rank == rules::kRankFive)
            score += 3;
        if (rank == rules::kRankThree)
            score += 2;
        if (rank == rules::kRankTwo)
            score += 1;
    }
    // Two fives and a three make 3+3+2 = 8 and just reach the threshold; four fives make 12+3 =
    // 15.
    for (int n : count) {
        if (n >= 4)
            score += 3;
    }
    return score;
}

bool ShouldShowBlackFive(BlackFivePolicy policy, std::span<const std::int32_t> hand) {
    switch (policy) {
        case BlackFivePolicy::Never:
            return false;
        case BlackFivePolicy::Always:
            return true;
        case BlackFivePolicy::ByStrength:
            return HandStrength(hand) >= kShowFrom;
    }
    return false;
}

}  // namespace kelt::bot
