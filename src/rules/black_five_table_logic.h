#pragma once

// The rules of the game: classification of a set of cards into a pattern, pattern values,
// comparison of plays and single cards, and the quick cannot-beat test. One object answers one
// or a few questions and is thrown away; it keeps no table state. Every operation works on
// count tables on the stack and allocates nothing.
//
// Card lists are arrays of card codes; only the first n entries are read, entries that are not
// deck cards (-1, jokers) are skipped.

#include <cstdint>

#include "rules/cards.h"
#include "rules/count_tables.h"
#include "rules/pattern.h"
#include "rules/table_logic_config.h"

namespace kelt::rules {

class CBlackFiveTableLogic {
public:
    explicit CBlackFiveTableLogic(const TableLogicConfig& config) : config_(config) {}

    const TableLogicConfig& Config() const { return config_; }

    // Card level.
    int CountCards(const CardCode* cards, int n, SuitRankTable& t) const;
    int SumSuitRanks(const SuitRankTable& t) const;
    int SumRanks(const RankTable& r) const;
    int32_t SuitOf(CardCode code) const { return kelt::rules::SuitOf(code); }
    int32_t RankOf(CardCode code) const { return kelt::rules::RankOf(code); }
    int32_t RankColumn(CardCode code) const { return kelt::rules::RankColumn(code); }

    // Pattern level.
    int FoldRanks(const SuitRankTable& t, RankTable& r) const;
    int32_t LowestRank(const RankTable& r) const;
    int32_t CardStrength(CardCode code) const { return kelt::rules::CardStrength(code); }

    // Code of the strongest deck card among the first n entries, -1 when there is none. Among
    // equals the first stays, except that a later 5 replaces an earlier one.
    CardCode HighestCard(const CardCode* cards, int n) const;

    static int CompareValues(int32_t a, int32_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

    // Single cards: 1 when a is stronger, -1 weaker, 0 equal; 1 when both are 5s.
    // -2 when exactly one of them is not a deck card; 0 when neither is.
    int CompareCards(CardCode a, CardCode b) const;

    // 1 when play A (the one tried) beats play B (the one on the table), 0 equal, -1 loses,
    // -2 not comparable. Both patterns come from Classify; n entries of each list are read.
    int ComparePlays(int n, const CardCode* a, const PatternRecord& pa, const CardCode* b,
                     const PatternRecord& pb) const;

    // Same answer as ComparePlays when the card counts of both plays are already known.
    static int ComparePatterns(int countA, const PatternRecord& pa, int countB,
                               const PatternRecord& pb);

    // -1 when the hand (first n entries) certainly cannot beat the table play, else 0. A hand of
    // exactly three cards that is a triple higher than the table's triple answers 0.
    int CannotBeat(const CardCode* hand, int n, const CardCode* table,
                   const PatternRecord& tablePattern) const;

    bool IsRankSet(const RankTable& r, int groups, int groupSize) const;
    bool IsSequence(const RankTable& r, int groups, int groupSize, int32_t& low) const;
    bool IsRun(const RankTable& w, int groups, int groupSize, int start) const;
    bool FindRun(const RankTable& w, int groups, int groupSize, int start) const;

    int32_t IsSingle(const RankTable& r) const;
    int32_t IsPair(const RankTable& r) const;
    int32_t IsTriple(const RankTable& r) const;
    int32_t IsStraight(const RankTable& r, int minimum) const;
    int32_t IsPairRun(const RankTable& r, int minimum) const;
    int32_t IsTripleRun(const RankTable& r, int minimum) const;
    int32_t IsBomb(const RankTable& r, int groupSize) const;

    int32_t MatchSingle(const SuitRankTable& t, PatternRecord& p) const;
    int32_t MatchPair(const SuitRankTable& t, PatternRecord& p) const;
    int32_t MatchTriple(const SuitRankTable& t, PatternRecord& p) const;
    int32_t MatchStraight(const SuitRankTable& t, PatternRecord& p, int minimum) const;
    int32_t MatchPairRun(const SuitRankTable& t, PatternRecord& p, int minimum) const;
    int32_t MatchTripleRun(const SuitRankTable& t, PatternRecord& p, int minimum) const;
    int32_t MatchBomb(const SuitRankTable& t, PatternRecord& p, int groupSize) const;

    // Pattern type of the first n entries (0 when they form none); fills type and value.
    int32_t Classify(int n, const CardCode* cards, PatternRecord& pattern) const;

    // Same as Classify, from a RankTable already counted.
    int32_t ClassifyRanks(const RankTable& r, PatternRecord& pattern) const;

    // Classify done step by step with the Match tests over a SuitRankTable: slower, the
    // reference the fast form is checked against.
    int32_t ClassifyByMatching(int n, const CardCode* cards, PatternRecord& pattern) const;

    int32_t PatternValue(const RankTable& r, int32_t type) const;
    int32_t SequenceValue(const RankTable& r, int groupSize) const;

private:
    bool HasFlag(int32_t flag) const { return (config_.ruleFlags & flag) != 0; }
    int MinRun(int groupSize) const { return config_.minRunLength[groupSize]; }

    TableLogicConfig config_;
};

// The game's rules object with its fixed configuration.
CBlackFiveTableLogic MakeRules();

}  // namespace kelt::rules
