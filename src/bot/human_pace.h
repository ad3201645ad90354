#pragma once

#include <cstdint>
#include <random>

namespace kelt::bot {

// How long a computer player seems to think. At human pace a move takes 0.6 to 2 s: a forced
// move (a pass with nothing that beats, a single possible play) the shortest, a close call the
// longest, always with some spread; answers to votes and look requests take a person's second
// or two. A fixed delay (0 in tests) replaces all of it.
class CHumanPace {
public:
    static constexpr int kFastestMs = 600;
    static constexpr int kSlowestMs = 2000;

    // `fixedMs` < 0 for human pace.
    CHumanPace(int fixedMs, std::uint64_t seed) : fixedMs_(fixedMs), random_(seed) {}

    // `difficulty` 0 (forced) .. 1 (hard); `spentMs` the thinking already done, taken off.
    int MoveDelayMs(double difficulty, bool forced, int spentMs = 0);
    int AnswerDelayMs();
    bool Human() const { return fixedMs_ < 0; }

private:
    int Between(int low, int high);

    int fixedMs_;
    std::mt19937_64 random_;
};

}  // namespace kelt::bot
