/*
 * Sorts a set of cards into a pattern and compares patterns, working on how many cards of each
 * rank there are. Classify counts the ranks and ClassifyRanks picks the type and value; the
 * resulting PatternRecord is what ComparePlays, ComparePatterns and CannotBeat work from.
 * ClassifyByMatching reaches the same answer through the Match tests, and both routes share IsBomb
 * and IsSequence. The methods change no member and read just the rule flags and minimum run
 * lengths of the configuration, so calls do not depend on one another.
 */
#include "rules/black_five_table_logic.h"

#include <algorithm>

namespace kelt::rules {

namespace {

// These are the two types that can beat a play of a different type, which is why the comparisons
// single them out.
bool IsBombOrTriple(int32_t type) {
    return type == PT_BOMB || type == PT_TRIPLE;
}

int CountRank(const CardCode* cards, int n, int32_t rank) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        count += RankOf(cards[i]) == rank ? 1 : 0;
    }
    return count;
}

}  // namespace

// The namespace qualification here and in the next wrappers is required: the bare name would find
// the member itself and recurse without end.
int CBlackFiveTableLogic::CountCards(const CardCode* cards, int n, SuitRankTable& t) const {
    return kelt::rules::CountCards(cards, n, t);
}

int CBlackFiveTableLogic::SumSuitRanks(const SuitRankTable& t) const {
    return kelt::rules::SumSuitRanks(t);
}

int CBlackFiveTableLogic::SumRanks(const RankTable& r) const {
    return kelt::rules::SumRanks(r);
}

int CBlackFiveTableLogic::FoldRanks(const SuitRankTable& t, RankTable& r) const {
    return kelt::rules::FoldRanks(t, r);
}

int32_t CBlackFiveTableLogic::LowestRank(const RankTable& r) const {
    return kelt::rules::LowestRank(r);
}

CardCode CBlackFiveTableLogic::HighestCard(const CardCode* cards, int n) const {
    CardCode best = kNoCard;
    for (int i = 0; i < n; ++i) {
        const CardCode code = cards[i];
        if (!IsDeckCard(code)) {
            continue;
        }
        // The first deck card has to be taken without a comparison, since CompareCards answers -2
        // for a card against kNoCard and nothing would ever be chosen.
        if (best == kNoCard) {
            best = code;
        } else if (code != best && CompareCards(code, best) > 0) {
            best = code;
        }
    }
    return best;
}

// Not symmetric when both cards are 5s: the answer is 1 whichever comes first. It therefore cannot
// serve as an ordering for a sort.
int CBlackFiveTableLogic::CompareCards(CardCode a, CardCode b) const {
    // Two one-card plays: both singles of the same size, so only their values matter.
    const bool deckA = IsDeckCard(a);
    const bool deckB = IsDeckCard(b);
    if (!deckA && !deckB) {
        return 0;
    }
    if (deckA != deckB) {
        return -2;
    }
    const int32_t sa = kelt::rules::CardStrength(a);
    const int32_t sb = kelt::rules::CardStrength(b);
    if (sa == kFiveStrength && sb == kFiveStrength) {
        return 1;
    }
    return CompareValues(sa, sb);
}

// Works from the strongest type down: bombs, then triples, then plays of one type and size. The
// order of the checks matters, as each one relies on the cases already returned above it.
int CBlackFiveTableLogic::ComparePatterns(int countA, const PatternRecord& pa, int countB,
                                          const PatternRecord& pb) {
    const int32_t ta = pa.Type();
    const int32_t tb = pb.Type();
    // Without a bomb or triple on either side the types must agree, so a pair against a single is
    // -2 rather than a loss.
    if (!IsBombOrTriple(ta) && !IsBombOrTriple(tb) && ta != tb) {
        return -2;
    }
    if (ta == PT_BOMB) {
        return tb != PT_BOMB ? 1 : CompareValues(pa.Value(), pb.Value());
    }
    if (ta == PT_TRIPLE) {
        if (tb == PT_BOMB) {
            return -1;
        }
        return tb != PT_TRIPLE ? 1 : CompareValues(pa.Value(), pb.Value());
    }
    // A is neither bomb nor triple by now, so either of these on B's side wins. Past this point
    // both types are equal.
    if (IsBombOrTriple(tb)) {
        return -1;
    }
    // Runs of one type can still differ in length: a straight of five cards against one of six is
    // not comparable, whatever their values.
    if (countA != countB) {
        return -2;
    }
    if (pa.Value() == kFiveStrength && pb.Value() == kFiveStrength) {
        return 1;  // a 5 may be laid on a 5, a pair of 5s on a pair of 5s
    }
    return CompareValues(pa.Value(), pb.Value());
}

int CBlackFiveTableLogic::ComparePlays(int n, const CardCode* a, const PatternRecord& pa,
                                       const CardCode* b, const PatternRecord& pb) const {
    // n is the common length of both lists, not the size of the plays; counting the deck cards
    // leaves out the empty entries and gives the real sizes.
    return ComparePatterns(CountDeckCards(a, n), pa, CountDeckCards(b, n), pb);
}

// Rules out hopeless hands by size and by the 5s on the table, without searching for a play. An
// answer of 0 promises nothing: a single lower than the table's single also gets 0.
int CBlackFiveTableLogic::CannotBeat(const CardCode* hand, int n, const CardCode* table,
                                     const PatternRecord& tablePattern) const {
    const int h = CountDeckCards(hand, n);
    const int t = CountDeckCards(table, n);
    const int fives = CountRank(table, n, kRankFive);
    const int32_t type = tablePattern.Type();
    // One or two cards can form neither a triple nor a bomb, so they need a play of the table's
    // own size: one card against a pair fails here.
    if (h <= 2 && (IsBombOrTriple(type) || h < t)) {
        return -1;
    }
    // A bomb takes at least four cards, so three cannot answer one. Against three 5s a three-card
    // hand could at best be an equal triple, which does not win.
    if (h <= 3 && (type == PT_BOMB || fives == 3)) {
        return -1;
    }
    if (h == 3 && type == PT_TRIPLE) {
        // Three cards beat a triple only by being a higher triple.
        PatternRecord own;
        Classify(n, hand, own);
        // Only 1 counts as beating; an equal triple compares as 0 and still means the hand cannot
        // win.
        return ComparePatterns(h, own, t, tablePattern) == 1 ? 0 : -1;
    }
    // Four 5s count as unbeatable for a hand of any size.
    if (type == PT_BOMB && fives == 4) {
        return -1;
    }
    return 0;
}

// True when exactly the given number of ranks is present and each has exactly groupSize cards. One
// rank with another count fails the whole set: 6-6-7-7-8 is no set of pairs.
bool CBlackFiveTableLogic::IsRankSet(const RankTable& r, int groups, int groupSize) const {
    int found = 0;
    for (int rank = 1; rank < kRankUsed; ++rank) {
        if (r[rank] == groupSize) {
            ++found;
        } else if (r[rank] != 0) {
            return false;
        }
    }
    return found == groups;
}

// Tells whether the groups form one unbroken run. low becomes -1, -2 or -3 when the run starts at
// a 3, 2 or ace placed below the 4, and stays 0 otherwise. It may already be negative when the
// answer is false, so it means something only after true.
bool CBlackFiveTableLogic::IsSequence(const RankTable& r, int groups, int groupSize,
                                      int32_t& low) const {
    low = 0;
    if (groupSize <= 0 || !IsRankSet(r, groups, groupSize)) {
        return false;
    }
    if (groupSize == 1 && groups == 3 && r[kRankAce] == 1 && r[kRankTwo] == 1 &&
        r[kRankThree] == 1) {
        low = -3;  // A-2-3 alone
        return true;
    }
    RankTable w = r;
    bool lowCards = false;
    // Low cards are taken off a copy from the 3 downwards, each only if the one above it was
    // there, so an ace counts as low only together with 2 and 3. With the flag set, A-2-3-4-5
    // leaves the run 4-5 with two groups and low = -3.
    if (HasFlag(RF_LOW_WRAP) && w[kRankThree] != 0) {
        w[kRankThree] = 0;
        --groups;
        low = -1;
        lowCards = true;
        if (w[kRankTwo] != 0) {
            w[kRankTwo] = 0;
            --groups;
            low = -2;
            if (w[kRankAce] != 0) {
                w[kRankAce] = 0;
                --groups;
                low = -3;
            }
        }
    }
    return IsRun(w, groups, groupSize, lowCards ? 1 : 0);
}

bool CBlackFiveTableLogic::IsRun(const RankTable& w, int groups, int groupSize, int start) const {
    // Low 2s and 3s have been removed by IsSequence, so those left here stand above the ace. With
    // this flag a run such as Q-K-A-2 is refused.
    if (HasFlag(RF_NO_HIGH_TWO_THREE) && (w[kRankTwo] != 0 || w[kRankThree] != 0)) {
        return false;
    }
    // start is 1 when low cards were removed; they join the rest only through a 4, so 3-5-6 is no
    // run.
    if (start == 1 && w[kRankFour] != groupSize) {
        return false;
    }
    if (FindRun(w, groups, groupSize, start)) {
        return true;
    }
    // The 5 may be left out: with no 5, the 4 counts as directly below the 6.
    if (w[kRankFive] == 0 && w[kRankFour] == groupSize && w[kRankSix] == groupSize) {
        // For 4-6-7-8 the first search stops at the gap after the 4. Clearing the 4 in a copy and
        // looking for one group less from the 6 finds 6-7-8.
        RankTable v = w;
        v[kRankFour] = 0;
        return FindRun(v, groups - 1, groupSize, kRankSix);
    }
    return false;
}

// The first filled column from start on must begin the run; later starts are not tried. Columns
// beyond the run are not examined, which is enough because IsSequence has checked that the number
// of filled ranks equals groups.
bool CBlackFiveTableLogic::FindRun(const RankTable& w, int groups, int groupSize, int start) const {
    if (groupSize <= 0) {
        return false;
    }
    for (int i = std::max(start, 0); i < kRankUsed; ++i) {
        if (w[i] != groupSize) {
            continue;
        }
        const int last = i + groups - 1;
        // Keeps the inner loop inside the table; a run does not continue from the last column to
        // the first.
        if (last >= kRankUsed) {
            return false;
        }
        for (int j = i + 1; j <= last; ++j) {
            if (w[j] != groupSize) {
                return false;
            }
        }
        return true;
    }
    return false;
}

int32_t CBlackFiveTableLogic::IsSingle(const RankTable& r) const {
    return SumRanks(r) == 1 ? PT_SINGLE : PT_NONE;
}

int32_t CBlackFiveTableLogic::IsPair(const RankTable& r) const {
    if (SumRanks(r) != 2) {
        return PT_NONE;
    }
    for (int rank = 1; rank < kRankUsed; ++rank) {
        if (r[rank] == 2) {
            return PT_PAIR;
        }
    }
    return PT_NONE;
}

int32_t CBlackFiveTableLogic::IsTriple(const RankTable& r) const {
    if (SumRanks(r) != 3) {
        return PT_NONE;
    }
    for (int rank = 1; rank < kRankUsed; ++rank) {
        if (r[rank] == 3) {
            return PT_TRIPLE;
        }
    }
    return PT_NONE;
}

// In a straight each card is its own group, so the card total doubles as the number of groups.
int32_t CBlackFiveTableLogic::IsStraight(const RankTable& r, int minimum) const {
    const int s = SumRanks(r);
    int32_t low = 0;
    return s >= minimum && IsSequence(r, s, 1, low) ? PT_STRAIGHT : PT_NONE;
}

int32_t CBlackFiveTableLogic::IsPairRun(const RankTable& r, int minimum) const {
    const int s = SumRanks(r);
    int32_t low = 0;
    // minimum counts pairs, not cards: with a minimum of 3 at least six cards are needed. An odd
    // total is refused before the division could hide the extra card.
    return s >= 2 * minimum && s % 2 == 0 && IsSequence(r, s / 2, 2, low) ? PT_PAIR_RUN : PT_NONE;
}

int32_t CBlackFiveTableLogic::IsTripleRun(const RankTable& r, int minimum) const {
    const int s = SumRanks(r);
    int32_t low = 0;
    // Here too minimum counts groups, so 2 asks for at least six cards, and the total must divide
    // by three.
    return s >= 3 * minimum && s % 3 == 0 && IsSequence(r, s / 3, 3, low) ? PT_TRIPLE_RUN : PT_NONE;
}

int32_t CBlackFiveTableLogic::IsBomb(const RankTable& r, int groupSize) const {
    const int s = SumRanks(r);
    if (groupSize <= 0 || s < groupSize) {
        return PT_NONE;
    }
    for (int rank = 1; rank < kRankUsed; ++rank) {
        if (r[rank] >= groupSize) {
            // Only the lowest such rank is tried.
            const int rest = s - r[rank];
            // More than groupSize cards of the rank still make a bomb. One card of another rank is
            // tolerated only under RF_BOMB_KICKER: 7-7-7-7-K has rest 1, while two extra cards
            // fail in either case.
            return rest == 0 || (rest == 1 && HasFlag(RF_BOMB_KICKER)) ? PT_BOMB : PT_NONE;
        }
    }
    return PT_NONE;
}

namespace {

// Shared body of the Match methods: drops the suits, runs the test on the rank counts and stores
// type and value on success. On failure the record is left untouched, so several tests can be
// tried on one record in turn.
template <typename Test>
int32_t MatchWith(const CBlackFiveTableLogic& logic, const SuitRankTable& t, PatternRecord& p,
                  Test test) {
    RankTable r{};
    logic.FoldRanks(t, r);
    const int32_t type = test(r);
    if (type != PT_NONE) {
        p.Set(type, logic.PatternValue(r, type));
    }
    return type;
}

}  // namespace

int32_t CBlackFiveTableLogic::MatchSingle(const SuitRankTable& t, PatternRecord& p) const {
    return MatchWith(*this, t, p, [this](const RankTable& r) { return IsSingle(r); });
}

int32_t CBlackFiveTableLogic::MatchPair(const SuitRankTable& t, PatternRecord& p) const {
    return MatchWith(*this, t, p, [this](const RankTable& r) { return IsPair(r); });
}

int32_t CBlackFiveTableLogic::MatchTriple(const SuitRankTable& t, PatternRecord& p) const {
    return MatchWith(*this, t, p, [this](const RankTable& r) { return IsTriple(r); });
}

int32_t CBlackFiveTableLogic::MatchStraight(const SuitRankTable& t, PatternRecord& p,
                                            int minimum) const {
    return MatchWith(*this, t, p,
                     [this, minimum](const RankTable& r) { return IsStraight(r, minimum); });
}

int32_t CBlackFiveTableLogic::MatchPairRun(const SuitRankTable& t, PatternRecord& p,
                                           int minimum) const {
    return MatchWith(*this, t, p,
                     [this, minimum](const RankTable& r) { return IsPairRun(r, minimum); });
}

int32_t CBlackFiveTableLogic::MatchTripleRun(const SuitRankTable& t, PatternRecord& p,
                                             int minimum) const {
    return MatchWith(*this, t, p,
                     [this, minimum](const RankTable& r) { return IsTripleRun(r, minimum); });
}

int32_t CBlackFiveTableLogic::MatchBomb(const SuitRankTable& t, PatternRecord& p,
                                        int groupSize) const {
    return MatchWith(*this, t, p,
                     [this, groupSize](const RankTable& r) { return IsBomb(r, groupSize); });
}

// The record is overwritten in any case; cards that form no pattern, or no cards at all, leave it
// cleared and return PT_NONE.
int32_t CBlackFiveTableLogic::Classify(int n, const CardCode* cards, PatternRecord& pattern) const {
    // Folding once gives the same RankTable every Match step would build from the suit table.
    RankTable r{};
    CountRanks(cards, n, r);
    return ClassifyRanks(r, pattern);
}

int32_t CBlackFiveTableLogic::ClassifyRanks(const RankTable& r, PatternRecord& pattern) const {
    // The same answers as trying MatchBomb, MatchTriple, MatchPair, MatchSingle, MatchStraight
    // and MatchPairRun in turn, but deciding from one pass over the counts which of them can
    // match at all: a bomb needs a count of 4 or more, a straight only counts of 1, a pair run
    // only counts of 2.
    pattern.Clear();
    int s = 0;
    int32_t most = 0;
    int32_t fewest = 0;
    int32_t lowest = 0;
    for (int rank = 1; rank < kRankUsed; ++rank) {
        const int32_t c = r[rank];
        if (c == 0) {
            continue;
        }
        s += c;
        // Ranks start at 1, so lowest == 0 means nothing has been seen yet. fewest must be seeded
        // from the first count found, since a minimum taken against its initial 0 would stay 0.
        if (lowest == 0) {
            lowest = rank;
            fewest = c;
        }
        most = std::max(most, c);
        fewest = std::min(fewest, c);
    }
    int32_t type = PT_NONE;
    int32_t value = 0;
    if (most >= 4) {
        // Four of a rank is not yet a bomb: 7-7-7-7-9-9 gets PT_NONE here, and the value set below
        // is then never stored.
        type = IsBomb(r, 4);
        value = lowest == kRankFive ? kFiveStrength : lowest;
    } else if ((s == 3 && most == 3) || (s == 2 && most == 2) || s == 1) {
        type = s == 3 ? PT_TRIPLE : (s == 2 ? PT_PAIR : PT_SINGLE);
        value = lowest == kRankFive ? kFiveStrength : lowest;
    } else if (most == 1 && s >= MinRun(1)) {
        int32_t low = 0;
        if (IsSequence(r, s, 1, low)) {
            type = PT_STRAIGHT;
            // A run with low cards takes the negative start as its value and so ranks below runs
            // that begin at a normal rank.
            value = low < 0 ? low : lowest;
        }
    } else if (most == 2 && fewest == 2 && s >= 2 * MinRun(2)) {
        // One pair alone was taken by the branch for small sets, so this sees longer groups of
        // pairs, such as 6-6-7-7-8-8 with s / 2 = 3 groups.
        int32_t low = 0;
        if (IsSequence(r, s / 2, 2, low)) {
            type = PT_PAIR_RUN;
            value = low < 0 ? low : lowest;
        }
    }
    if (type != PT_NONE) {
        pattern.Set(type, value);
    }
    return type;
}

// The literal order of the pattern tests; ClassifyRanks must answer the same.
int32_t CBlackFiveTableLogic::ClassifyByMatching(int n, const CardCode* cards,
                                                 PatternRecord& pattern) const {
    // Needed because a failed Match step does not write to the record, which would otherwise keep
    // its earlier contents.
    pattern.Clear();
    SuitRankTable t{};
    CountCards(cards, n, t);
    // The order decides where two tests accept the same cards: with a minimum run length of 1 a
    // lone 7 would also pass as a straight, so the single is tried first.
    int32_t type = MatchBomb(t, pattern, 4);
    if (type == PT_NONE) {
        type = MatchTriple(t, pattern);
    }
    if (type == PT_NONE) {
        type = MatchPair(t, pattern);
    }
    if (type == PT_NONE) {
        type = MatchSingle(t, pattern);
    }
    if (type == PT_NONE) {
        type = MatchStraight(t, pattern, MinRun(1));
    }
    if (type == PT_NONE) {
        type = MatchPairRun(t, pattern, MinRun(2));
    }
    return type;
}

// type must be one that r has already passed; the cards are not tested again here. A 5 is lifted
// from its rank to kFiveStrength for equal-rank patterns only, while in runs it keeps its place.
int32_t CBlackFiveTableLogic::PatternValue(const RankTable& r, int32_t type) const {
    switch (type) {
        case PT_SINGLE:
        case PT_PAIR:
        case PT_TRIPLE:
        case PT_BOMB: {
            const int32_t rank = LowestRank(r);
            return rank == kRankFive ? kFiveStrength : rank;
        }
        case PT_STRAIGHT:
            return SequenceValue(r, 1);
        case PT_PAIR_RUN:
            return SequenceValue(r, 2);
        default:
            return 0;
    }
}

int32_t CBlackFiveTableLogic::SequenceValue(const RankTable& r, int groupSize) const {
    if (groupSize <= 0) {
        return 0;
    }
    int32_t low = 0;
    // The result is ignored, so r must already be known to be a sequence. For 3-3-4-4-5-5 with low
    // wrap, 6 / 2 gives three groups and low becomes -1, which is the value returned.
    IsSequence(r, SumRanks(r) / groupSize, groupSize, low);
    return low < 0 ? low : LowestRank(r);
}

// The flags and minimum lengths are the defaults of TableLogicConfig, so changing those defaults
// changes the rules for each caller of this function.
CBlackFiveTableLogic MakeRules() {
    return CBlackFiveTableLogic(TableLogicConfig{});
}

}  // namespace kelt::rules
