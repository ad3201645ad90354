/*
 * Turns card lists into counts, either by suit and rank or by rank alone, and answers small
 * questions about them. The counting functions add to the table they are given and don't clear it,
 * so plain counts need a zeroed table. CountCards followed by FoldRanks gives the same rank counts
 * as CountRanks, which takes a single pass. Folding skips column 0 of each suit row.
 */
#include "rules/count_tables.h"

namespace kelt::rules {

int CountCards(const CardCode* cards, int n, SuitRankTable& table) {
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        const CardCode code = cards[i];
        if (IsDeckCard(code)) {
            // The five of spades, code 40, has suit 3 and rank 2 and lands at 3 * 14 + 2 = 44.
            ++table[SuitOf(code) * kSuitRankRow + RankOf(code)];
            ++counted;
        }
    }
    return counted;
}

int FoldRanks(const SuitRankTable& t, RankTable& r) {
    int added = 0;
    for (int i = 0; i < kSuitRankUsed; ++i) {
        if (i % kSuitRankRow != 0) {
            r[i % kSuitRankRow] += t[i];
            added += t[i];
        }
    }
    return added;
}

int SumSuitRanks(const SuitRankTable& t) {
    int sum = 0;
    for (int i = 0; i < kSuitRankUsed; ++i) {
        sum += t[i];
    }
    return sum;
}

int SumRanks(const RankTable& r) {
    int sum = 0;
    for (int i = 0; i < kRankUsed; ++i) {
        sum += r[i];
    }
    return sum;
}

int32_t LowestRank(const RankTable& r) {
    for (int i = 0; i < kRankUsed; ++i) {
        if (r[i] != 0) {
            return i;
        }
    }
    return 0;
}

int CountDeckCards(const CardCode* cards, int n) {
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        counted += static_cast<uint32_t>(cards[i]) < static_cast<uint32_t>(kDeckSize) ? 1 : 0;
    }
    return counted;
}

int CountRanks(const CardCode* cards, int n, RankTable& r) {
    // Branch-free: lists mix cards and empty entries unpredictably. Anything that is not a card
    // lands on the unused index 0, which is put back afterwards.
    const int32_t unused = r[0];
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        // As unsigned, -1 becomes 4294967295, so one comparison with 52 rejects empty entries and
        // jokers alike.
        const auto code = static_cast<uint32_t>(cards[i]);
        const bool card = code < static_cast<uint32_t>(kDeckSize);
        r[card ? code % 13 + 1 : 0] += 1;
        counted += card ? 1 : 0;
    }
    r[0] = unused;
    return counted;
}

}  // namespace kelt::rules
