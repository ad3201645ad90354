#pragma once

// Every play the rules allow, by ranks: each pattern is a set of ranks held the same number of
// times (a single, a pair, a triple, a bomb, or a run of singles or pairs), so the catalogue
// enumerates all of them once and lets the rules classify each. A hand's moves are then the
// shapes its rank counts cover; suits only matter for which five is played.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "rules/cards.h"
#include "rules/pattern.h"

namespace kelt::strategy {

inline constexpr int kRanks = 14;  // index 1..13, 0 unused
using RankCounts = std::array<std::uint8_t, kRanks>;

struct PlayShape {
    std::uint16_t rankMask = 0;   // bit r for every rank r the play uses
    std::uint8_t groupSize = 0;   // cards of each of those ranks
    std::uint8_t count = 0;       // cards in the play
    std::int8_t lowStrength = 0;  // strength of its weakest card (1..14)
    rules::PatternRecord pattern;
    bool IsBomb() const { return pattern.Type() == rules::PT_BOMB; }
    bool IsTriple() const { return pattern.Type() == rules::PT_TRIPLE; }
    bool Uses(int rank) const { return (rankMask >> rank) & 1U; }
};

inline constexpr int kPass = -1;  // a move that is no shape

class CPlayCatalog {
public:
    static const CPlayCatalog& Instance();

    int Size() const { return static_cast<int>(shapes_.size()); }
    const PlayShape& Shape(int index) const { return shapes_[static_cast<std::size_t>(index)]; }
    // Whether shape `tried` may be laid on shape `onTable`.
    bool Beats(int tried, int onTable) const {
        return (beats_[static_cast<std::size_t>(tried) * words_ +
                       static_cast<std::size_t>(onTable) / 64] >>
                (onTable % 64)) &
               1U;
    }
    // The shape of a list of cards, -1 when they form no play.
    int ShapeOf(std::span<const rules::CardCode> cards) const;
    // The shape of a whole hand by its counts, -1 when it is not one play.
    int ShapeOfCounts(const RankCounts& counts) const;

    // Every shape the counts cover; with `onTable` >= 0 only those that beat it.
    void Moves(const RankCounts& counts, int onTable, std::vector<int>& out) const;
    bool Covers(const RankCounts& counts, int shape) const;

private:
    CPlayCatalog();

    std::vector<PlayShape> shapes_;
    std::size_t words_ = 0;
    std::vector<std::uint64_t> beats_;
    // (groupSize, rankMask) -> shape index, -1 for no play.
    std::array<std::vector<std::int16_t>, 5> index_;
};

RankCounts CountRanks(std::span<const rules::CardCode> cards);
// Ranks held at least `n` times, as a mask of bits 1..13.
std::uint16_t RanksHeld(const RankCounts& counts, int n);
// The cards of `hand` that make up `shape`: for each rank the first cards in hand order,
// keeping the black five back while another five can serve.
std::vector<rules::CardCode> CardsForShape(const PlayShape& shape,
                                           std::span<const rules::CardCode> hand);

}  // namespace kelt::strategy
