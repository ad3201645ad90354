// Timings of the rules: classification of 11-entry lists of mixed patterns, comparison of
// plays, the cannot-beat test, and whole rounds dealt, played by greedy players and settled.
// Prints "name: value" lines; each figure is the best of several runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "greedy_strategy.h"
#include "rules/round.h"

namespace {

using kelt::rules::CardCode;
using kelt::rules::CBlackFiveTableLogic;
using kelt::rules::CRound;
using kelt::rules::Hand;
using kelt::rules::PatternRecord;
using kelt::test::CandidatePlay;
using kelt::test::CGreedyStrategy;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

// The body receives the call count and loops itself, so the cost of entering it is spread over all
// calls. The smallest average is kept because other work on the machine can only add time.
template <typename Body>
double BestNanosPerCall(long calls, Body body) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        body(calls);
        const std::chrono::duration<double, std::nano> took = Clock::now() - start;
        best = std::min(best, took.count() / static_cast<double>(calls));
    }
    return best;
}

struct Play {
    Hand cards;
    PatternRecord pattern;
};

// Real plays of every kind from random hands, and the hands themselves (mostly no pattern).
std::vector<Play> MixedLists(const CBlackFiveTableLogic& rules, const CGreedyStrategy& greedy) {
    std::vector<Play> lists;
    // Seeds count up from 0, so the lists are the same in every run. The size is tested only
    // between deals, so the last deal may go past 1024.
    for (uint64_t seed = 0; lists.size() < 1024; ++seed) {
        kelt::rules::Hands hands{};
        kelt::rules::DealHands(kelt::rules::ShuffleDeck(seed), 0, hands);
        for (const Hand& hand : hands) {
            Play whole{hand, {}};
            rules.Classify(kelt::rules::kMaxHand, hand.data(), whole.pattern);
            lists.push_back(whole);
            int taken = 0;
            greedy.ForEachPlay(hand.data(), kelt::rules::kMaxHand, [&](const CandidatePlay& play) {
                // Takes the candidates numbered 0, 3, 6 and so on; the count starts again for each
                // hand.
                if (taken++ % 3 == 0) {
                    lists.push_back({play.cards, play.pattern});
                }
            });
        }
    }
    // Shuffled before the cut, because the lists lie in deal order with each hand followed by its
    // own plays. The fixed seed keeps the mixture repeatable.
    std::shuffle(lists.begin(), lists.end(), std::mt19937_64(7));
    lists.resize(1024);
    return lists;
}

// One whole round: deal, decision, greedy turns to the settlement. Returns the flags.
int32_t PlayRound(const CGreedyStrategy& greedy, uint64_t seed) {
    CRound round;
    round.Start(seed, kelt::rules::DrawFirstBanker(seed));
    round.ShowBlackFive(round.Partner(), seed % 2 == 0);
    kelt::rules::TurnResult turn;
    CandidatePlay choice;
    while (!round.IsOver()) {
        const int32_t chair = round.CurrentChair();
        CandidatePlay table;
        table.cards = round.TableCards();
        table.count = round.TableCount();
        table.pattern = round.TablePattern();
        // A leading player gets no table play to beat. When no choice is found the chair passes,
        // so each turn of the loop makes one move.
        if (greedy.Choose(round.HandOf(chair), round.HandCount(chair),
                          round.IsLeading() ? nullptr : &table, choice)) {
            round.Play(chair, choice.cards.data(), choice.count, turn);
        } else {
            round.Pass(chair, turn);
        }
    }
    return round.Result().flags;
}

}  // namespace

int main() {
    const CBlackFiveTableLogic rules = kelt::rules::MakeRules();
    const CGreedyStrategy greedy;
    const std::vector<Play> lists = MixedLists(rules, greedy);
    // Works as a cheap remainder only because the list count is a power of two: 1030 & 1023 = 6.
    const size_t mask = lists.size() - 1;

    // Counting ranks over the same lists is the yardstick for classify_vs_count_ratio, so both
    // loops must walk them in the same way.
    const double countNs = BestNanosPerCall(2'000'000, [&](long calls) {
        for (long i = 0; i < calls; ++i) {
            kelt::rules::RankTable r{};
            // Keeps the compiler from dropping calls whose results are otherwise unused.
            benchmark::DoNotOptimize(
                kelt::rules::CountRanks(lists[i & mask].cards.data(), kelt::rules::kMaxHand, r));
            benchmark::DoNotOptimize(r);
        }
    });
    const double classifyNs = BestNanosPerCall(2'000'000, [&](long calls) {
        PatternRecord p;
        for (long i = 0; i < calls; ++i) {
            benchmark::DoNotOptimize(
                rules.Classify(kelt::rules::kMaxHand, lists[i & mask].cards.data(), p));
            benchmark::DoNotOptimize(p);
        }
    });
    const double compareNs = BestNanosPerCall(4'000'000, [&](long calls) {
        for (long i = 0; i < calls; ++i) {
            const Play& a = lists[i & mask];
            // The odd step visits all 1024 lists in another order. The two indexes differ by 6i +
            // 3, which is odd, so a play never meets itself: i = 2 pairs lists 2 and 17.
            const Play& b = lists[(i * 7 + 3) & mask];
            benchmark::DoNotOptimize(rules.ComparePlays(kelt::rules::kMaxHand, a.cards.data(),
                                                        a.pattern, b.cards.data(), b.pattern));
        }
    });
    const double cannotBeatNs = BestNanosPerCall(4'000'000, [&](long calls) {
        for (long i = 0; i < calls; ++i) {
            // As above, the difference 4i + 1 is odd, so the hand and the table are always
            // different entries.
            const Play& hand = lists[(i * 5 + 1) & mask];
            const Play& table = lists[i & mask];
            benchmark::DoNotOptimize(rules.CannotBeat(hand.cards.data(), kelt::rules::kMaxHand,
                                                      table.cards.data(), table.pattern));
        }
    });
    constexpr long kRounds = 2000;
    int decided = 0;
    const double roundNs = BestNanosPerCall(kRounds, [&](long calls) {
        // Reset in every run, so the share printed at the end covers the 2000 rounds of one run
        // and not the sum of five.
        decided = 0;
        for (long i = 0; i < calls; ++i) {
            const int32_t flags = PlayRound(greedy, static_cast<uint64_t>(i));
            decided += (flags & kelt::rules::SR_DECIDED) != 0 ? 1 : 0;
        }
    });

    std::printf("count_baseline_ns: %.1f\n", countNs);
    std::printf("classify_ns: %.1f\n", classifyNs);
    std::printf("classify_vs_count_ratio: %.2f\n", classifyNs / countNs);
    std::printf("compare_ns: %.1f\n", compareNs);
    std::printf("cannotbeat_ns: %.1f\n", cannotBeatNs);
    std::printf("deal_settle_us: %.2f\n", roundNs / 1000.0);
    std::printf("rounds_decided_share: %.3f\n", static_cast<double>(decided) / kRounds);
    return 0;
}
