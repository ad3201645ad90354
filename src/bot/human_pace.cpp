/*
 * Draws the random waits that make the bot's moves and answers look human, or returns the fixed
 * delay when one is set.
 */
#include "bot/human_pace.h"

#include <algorithm>

namespace kelt::bot {

namespace {

constexpr int kForcedSlowestMs = 900;
constexpr int kSpreadMs = 250;
constexpr int kAnswerFastestMs = 800;
constexpr int kAnswerSlowestMs = 2200;

}  // namespace

int CHumanPace::Between(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
}

int CHumanPace::MoveDelayMs(double difficulty, bool forced, int spentMs) {
    if (!Human())
        return std::max(0, fixedMs_ - spentMs);
    int total;
    if (forced) {
        total = Between(kFastestMs, kForcedSlowestMs);
    } else {
        const double d = std::clamp(difficulty, 0.0, 1.0);
        // Keeps the whole spread inside the limits: the centre runs from 850 ms at difficulty 0 to
        // 1750 ms at 1, so totals span 600 to 1100 ms and 1500 to 2000 ms.
        const int centre = kFastestMs + kSpreadMs +
                           static_cast<int>(d * (kSlowestMs - kFastestMs - 2 * kSpreadMs));
        total = Between(centre - kSpreadMs, centre + kSpreadMs);
    }
    total = std::clamp(total, kFastestMs, kSlowestMs);
    // The thinking itself counts, but a move never comes sooner than a person's.
    return std::max(total - spentMs, 0);
}

int CHumanPace::AnswerDelayMs() {
    return Human() ? Between(kAnswerFastestMs, kAnswerSlowestMs) : fixedMs_;
}

}  // namespace kelt::bot
