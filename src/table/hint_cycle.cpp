/*
 * Lists the plays a hand can make by testing every subset of its cards, and steps through that
 * list one hint at a time. PlayableCombinations does the search and sorting; CHintCycle caches its
 * result with the hand, table play and lead it was made for. Next and Any both go through Refresh,
 * so asking Any about the same situation between hints doesn't lose the place.
 */
#include "table/hint_cycle.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "rules/black_five_table_logic.h"
#include "table/play_rules.h"

namespace kelt::table {

namespace {

struct Candidate {
    std::vector<std::int32_t> codes;
    int type = 0;
    int value = 0;
};

// Sorted so that the same ranks give the same key, whatever order the cards come in.
std::vector<int> RanksOf(const std::vector<std::int32_t>& codes) {
    std::vector<int> ranks;
    for (std::int32_t c : codes) ranks.push_back(RankOfCard(c));
    std::sort(ranks.begin(), ranks.end());
    return ranks;
}

}  // namespace

std::vector<std::vector<std::int32_t>> PlayableCombinations(
    const std::vector<std::int32_t>& hand, const CardList& lastPlay, bool leading,
    const std::vector<std::int32_t>& first) {
    const rules::CBlackFiveTableLogic rules = rules::MakeRules();
    const int n = std::min(static_cast<int>(hand.size()), kHandSlots);
    rules::PatternRecord onTable;
    rules.Classify(kHandSlots, lastPlay.data(), onTable);

    // A hand holds at most 11 cards: every subset can be asked about.
    std::map<std::vector<int>, Candidate> byRanks;
    // Each bit of mask stands for one hand card: 11 cards give 2047 subsets, and mask 5 takes
    // cards 0 and 2.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::int32_t> codes;
        for (int i = 0; i < n; ++i) {
            if (mask & (1u << i))
                codes.push_back(hand[i]);
        }
        const CardList tried = ToCardList(codes);
        rules::PatternRecord pattern;
        const int type = rules.Classify(kHandSlots, tried.data(), pattern);
        if (type == 0)
            continue;
        // A tie doesn't beat the table, so only a positive comparison is kept.
        if (!leading &&
            rules.ComparePlays(kHandSlots, tried.data(), pattern, lastPlay.data(), onTable) <= 0)
            continue;
        Candidate c{codes, type, pattern.Value()};
        auto [it, inserted] = byRanks.emplace(RanksOf(codes), c);
        if (!inserted && ContainsCard(it->second.codes, rules::kBlackFive) &&
            !ContainsCard(codes, rules::kBlackFive))
            it->second = c;
    }

    std::vector<Candidate> sorted;
    for (auto& [ranks, c] : byRanks) sorted.push_back(std::move(c));
    std::sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) {
        auto key = [](const Candidate& c) {
            // false sorts before true, which puts bombs last.
            return std::make_tuple(c.type == rules::PT_BOMB, c.type, c.codes.size(), c.value);
        };
        return key(a) < key(b);
    });

    std::vector<std::vector<std::int32_t>> plays;
    const std::vector<int> firstRanks = RanksOf(first);
    // The values were moved out above but the keys remain, so the lookup by ranks still works.
    // first is offered with its own cards, and the loop below skips its ranks to avoid repeating
    // it.
    if (!first.empty() && byRanks.count(firstRanks) != 0)
        plays.push_back(first);
    for (Candidate& c : sorted) {
        if (first.empty() || RanksOf(c.codes) != firstRanks)
            plays.push_back(std::move(c.codes));
    }
    return plays;
}

void CHintCycle::Refresh(const std::vector<std::int32_t>& hand, const CardList& lastPlay,
                         bool leading, const std::vector<std::int32_t>& first) {
    // first is not compared, so a change in it alone keeps the list and the position.
    if (valid_ && hand == hand_ && lastPlay == lastPlay_ && leading == leading_)
        return;
    valid_ = true;
    hand_ = hand;
    lastPlay_ = lastPlay;
    leading_ = leading;
    plays_ = PlayableCombinations(hand, lastPlay, leading, first);
    next_ = 0;
}

std::vector<std::int32_t> CHintCycle::Next(const std::vector<std::int32_t>& hand,
                                           const CardList& lastPlay, bool leading,
                                           const std::vector<std::int32_t>& first) {
    Refresh(hand, lastPlay, leading, first);
    if (plays_.empty())
        return {};
    const std::vector<std::int32_t> play = plays_[next_];
    // Wraps round: three plays give 0, 1, 2, 0. The empty check above has to come first, or this
    // would divide by zero.
    next_ = (next_ + 1) % plays_.size();
    return play;
}

bool CHintCycle::Any(const std::vector<std::int32_t>& hand, const CardList& lastPlay, bool leading,
                     const std::vector<std::int32_t>& first) {
    Refresh(hand, lastPlay, leading, first);
    return !plays_.empty();
}

}  // namespace kelt::table
