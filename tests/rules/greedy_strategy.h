#pragma once

// A plain greedy player for driving whole rounds in tests and benchmarks: it lists the plays a
// hand can make (every rank group, and every straight and pair run along the run order) and
// picks the biggest lead, or the cheapest play that beats the table. Header-only so that the
// benchmark can share it.

#include <array>
#include <cstdint>

#include "rules/black_five_table_logic.h"
#include "rules/deal.h"
#include "rules/pattern.h"

namespace kelt::test {

struct CandidatePlay {
    rules::Hand cards{};
    int count = 0;
    rules::PatternRecord pattern;
};

class CGreedyStrategy {
public:
    CGreedyStrategy() : rules_(rules::MakeRules()) {}

    // Calls visit(const CandidatePlay&) for each play the first n entries of hand can make.
    template <typename Visit>
    void ForEachPlay(const rules::CardCode* hand, int n, Visit visit) const {
        std::array<std::array<rules::CardCode, 4>, rules::kRankUsed> byRank{};
        std::array<int, rules::kRankUsed> count{};
        for (int i = 0; i < n; ++i) {
            const int32_t rank = rules::RankOf(hand[i]);
            if (rank != 0 && count[rank] < 4) {
                byRank[rank][count[rank]++] = hand[i];
            }
        }
        CandidatePlay play;
        for (int rank = 1; rank < rules::kRankUsed; ++rank) {
            for (int k = 1; k <= count[rank]; ++k) {
                Reset(play);
                for (int i = 0; i < k; ++i) {
                    play.cards[play.count++] = byRank[rank][i];
                }
                Offer(play, visit);
            }
        }
        // Runs go A-2-3-4-5-...-A along the first line; the second leaves out the 5.
        static constexpr int kLines[2][14] = {{11, 12, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                              {11, 12, 13, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}};
        for (const auto& line : kLines) {
            for (int group = 1; group <= 2; ++group) {
                for (int start = 0; start < 14; ++start) {
                    Reset(play);
                    for (int end = start; end < 14 && end - start < 13; ++end) {
                        const int rank = line[end];
                        if (rank == 0 || count[rank] < group ||
                            play.count + group > rules::kMaxHand) {
                            break;
                        }
                        for (int i = 0; i < group; ++i) {
                            play.cards[play.count++] = byRank[rank][i];
                        }
                        if (end - start + 1 >= 2) {
                            Offer(play, visit);
                        }
                    }
                }
            }
        }
    }

    // The play to make, or false to pass. table is null when leading.
    bool Choose(const rules::Hand& hand, int held, const CandidatePlay* table,
                CandidatePlay& choice) const {
        bool found = false;
        int bestScore = 0;
        ForEachPlay(hand.data(), held, [&](const CandidatePlay& play) {
            int score = 0;
            if (table == nullptr) {
                score = play.count * 100 - play.pattern.Value();  // shed the most, low first
            } else {
                if (rules::CBlackFiveTableLogic::ComparePatterns(
                        play.count, play.pattern, table->count, table->pattern) != 1) {
                    return;
                }
                const bool costly = play.pattern.Type() == rules::PT_BOMB ||
                                    play.pattern.Type() == rules::PT_TRIPLE;
                score = (costly ? -1000 : 0) - play.pattern.Value();
            }
            if (!found || score > bestScore) {
                found = true;
                bestScore = score;
                choice = play;
            }
        });
        return found;
    }

    const rules::CBlackFiveTableLogic& Rules() const { return rules_; }

private:
    static void Reset(CandidatePlay& play) {
        play.cards.fill(rules::kNoCard);
        play.count = 0;
    }

    template <typename Visit>
    void Offer(CandidatePlay& play, Visit& visit) const {
        if (rules_.Classify(rules::kMaxHand, play.cards.data(), play.pattern) != rules::PT_NONE) {
            visit(static_cast<const CandidatePlay&>(play));
        }
    }

    rules::CBlackFiveTableLogic rules_;
};

}  // namespace kelt::test
