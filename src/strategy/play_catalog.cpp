/*
 * Builds the table of legal plays once and answers move questions from it with bit masks. The
 * constructor tries rank sets at each group size, has the rules classify them, and then stores
 * which shape beats which as a bit matrix. Lookups turn cards into rank counts, and counts into a
 * mask that is either an index key or a coverage test. Shape indices are positions in shapes_,
 * which is not changed after construction, so callers can keep them. CardsForShape goes the other
 * way, from a shape back to real cards.
 */
#include "strategy/play_catalog.h"

#include <algorithm>

#include "rules/black_five_table_logic.h"

namespace kelt::strategy {

namespace {

constexpr int kAllRanks = 13;
constexpr int kMaxGroup = 4;

}  // namespace

RankCounts CountRanks(std::span<const rules::CardCode> cards) {
    RankCounts counts{};
    for (rules::CardCode code : cards) {
        const int rank = rules::RankOf(code);
        // Codes without a rank are skipped, which keeps index 0 at zero.
        if (rank != 0)
            ++counts[static_cast<std::size_t>(rank)];
    }
    return counts;
}

std::uint16_t RanksHeld(const RankCounts& counts, int n) {
    std::uint16_t mask = 0;
    for (int r = 1; r <= kAllRanks; ++r) {
        if (counts[static_cast<std::size_t>(r)] >= n)
            mask = static_cast<std::uint16_t>(mask | (1U << r));
    }
    return mask;
}

const CPlayCatalog& CPlayCatalog::Instance() {
    // Built on the first call and shared afterwards; initialising a local static is thread-safe in
    // C++.
    static const CPlayCatalog catalog;
    return catalog;
}

CPlayCatalog::CPlayCatalog() {
    const rules::CBlackFiveTableLogic logic = rules::MakeRules();
    for (int b = 1; b <= kMaxGroup; ++b) {
        // Rank masks use bits 1 to 13, so a direct lookup needs 1 << 14 = 16384 entries; -1 marks
        // rank sets that are no play.
        index_[static_cast<std::size_t>(b)].assign(1U << (kAllRanks + 1), -1);
        for (unsigned subset = 1; subset < (1U << kAllRanks); ++subset) {
            const int ranks = __builtin_popcount(subset);
            // A set too large for one hand is skipped, which also keeps the writes below inside
            // the cards array.
            if (ranks * b > rules::kMaxHand)
                continue;
            std::array<rules::CardCode, rules::kMaxHand> cards{};
            cards.fill(rules::kNoCard);
            int n = 0;
            int low = 99;
            for (int r = 1; r <= kAllRanks; ++r) {
                if (((subset >> (r - 1)) & 1U) == 0)
                    continue;
                for (int suit = 0; suit < b; ++suit)
                    cards[static_cast<std::size_t>(n++)] = rules::MakeCard(suit, r);
                low = std::min(low, static_cast<int>(rules::CardStrength(rules::MakeCard(0, r))));
            }
            PlayShape shape;
            if (logic.Classify(rules::kMaxHand, cards.data(), shape.pattern) == rules::PT_NONE)
                continue;
            // Subset bit 0 stands for rank 1, while mask bit r stands for rank r: ranks 3 and 4
            // are subset 12 and mask 24.
            shape.rankMask = static_cast<std::uint16_t>(subset << 1);
            shape.groupSize = static_cast<std::uint8_t>(b);
            shape.count = static_cast<std::uint8_t>(n);
            shape.lowStrength = static_cast<std::int8_t>(low);
            // Must run before the push_back, while size() is still the index the new shape will
            // get.
            index_[static_cast<std::size_t>(b)][shape.rankMask] =
                static_cast<std::int16_t>(shapes_.size());
            shapes_.push_back(shape);
        }
    }
    // Rounds up to whole 64-bit words per row: 65 shapes need 2.
    words_ = (shapes_.size() + 63) / 64;
    beats_.assign(shapes_.size() * words_, 0);
    for (std::size_t a = 0; a < shapes_.size(); ++a) {
        for (std::size_t t = 0; t < shapes_.size(); ++t) {
            if (rules::CBlackFiveTableLogic::ComparePatterns(shapes_[a].count, shapes_[a].pattern,
                                                             shapes_[t].count,
                                                             shapes_[t].pattern) == 1) {
                // Row a, bit t says that a beats t; for t = 70 that is word 1, bit 6 of the row.
                // Beats() reads the same layout.
                beats_[a * words_ + t / 64] |= std::uint64_t{1} << (t % 64);
            }
        }
    }
}

int CPlayCatalog::ShapeOf(std::span<const rules::CardCode> cards) const {
    return ShapeOfCounts(CountRanks(cards));
}

int CPlayCatalog::ShapeOfCounts(const RankCounts& counts) const {
    int b = 0;
    std::uint16_t mask = 0;
    for (int r = 1; r <= kAllRanks; ++r) {
        const int c = counts[static_cast<std::size_t>(r)];
        if (c == 0)
            continue;
        // One play uses its ranks equally often, so counts such as 2 and 1 are rejected before any
        // lookup.
        if (b != 0 && c != b)
            return -1;
        b = c;
        mask = static_cast<std::uint16_t>(mask | (1U << r));
    }
    if (b == 0 || b > kMaxGroup)
        return -1;
    return index_[static_cast<std::size_t>(b)][mask];
}

bool CPlayCatalog::Covers(const RankCounts& counts, int shape) const {
    const PlayShape& s = Shape(shape);
    // No rank of the shape may be missing from the ranks held at least groupSize times; holding
    // more is fine, so a triple covers the pair.
    return (s.rankMask & ~RanksHeld(counts, s.groupSize)) == 0;
}

void CPlayCatalog::Moves(const RankCounts& counts, int onTable, std::vector<int>& out) const {
    out.clear();
    std::array<std::uint16_t, kMaxGroup + 1> held{};
    // The four masks are computed once per call, leaving one AND per shape in the loop. A negative
    // onTable turns off the beating test, as for a lead.
    for (int b = 1; b <= kMaxGroup; ++b) held[static_cast<std::size_t>(b)] = RanksHeld(counts, b);
    for (int i = 0; i < Size(); ++i) {
        const PlayShape& s = shapes_[static_cast<std::size_t>(i)];
        if ((s.rankMask & ~held[s.groupSize]) != 0)
            continue;
        if (onTable >= 0 && !Beats(i, onTable))
            continue;
        out.push_back(i);
    }
}

std::vector<rules::CardCode> CardsForShape(const PlayShape& shape,
                                           std::span<const rules::CardCode> hand) {
    std::vector<rules::CardCode> cards;
    for (int r = 1; r <= kAllRanks; ++r) {
        if (!shape.Uses(r))
            continue;
        std::vector<rules::CardCode> ofRank;
        for (rules::CardCode code : hand) {
            if (rules::RankOf(code) == r)
                ofRank.push_back(code);
        }
        // Moves the black five behind the other fives without changing their order. With three
        // fives held, a pair leaves it in hand and a triple must use it.
        std::stable_partition(ofRank.begin(), ofRank.end(),
                              [](rules::CardCode c) { return c != rules::kBlackFive; });
        // If the hand holds fewer cards of the rank than the shape needs, the result is short, so
        // callers should pass a hand that covers the shape.
        for (int k = 0; k < shape.groupSize && k < static_cast<int>(ofRank.size()); ++k)
            cards.push_back(ofRank[static_cast<std::size_t>(k)]);
    }
    return cards;
}

}  // namespace kelt::strategy
