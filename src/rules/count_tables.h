#pragma once

// The fixed count tables every rules question works on. Built fresh, on the stack, per question.

#include <array>
#include <cstdint>

#include "rules/cards.h"

namespace kelt::rules {

inline constexpr int kCountTableSize = 64;
inline constexpr int kSuitRankRow = 14;   // row width: index suit * 14 + rank, rank 0 unused
inline constexpr int kSuitRankUsed = 56;  // 4 suits x 14
inline constexpr int kRankUsed = 14;      // ranks 1..13, index 0 unused

using SuitRankTable = std::array<int32_t, kCountTableSize>;
using RankTable = std::array<int32_t, kCountTableSize>;

// Adds 1 at suit * 14 + rank for each deck card among the first n entries; other values are
// skipped. Returns how many were counted.
int CountCards(const CardCode* cards, int n, SuitRankTable& table);

// Adds the suit rows of t into r by rank; returns the number of cards added.
int FoldRanks(const SuitRankTable& t, RankTable& r);

int SumSuitRanks(const SuitRankTable& t);
int SumRanks(const RankTable& r);

// First rank present (1..13), 0 when the table is empty.
int32_t LowestRank(const RankTable& r);

// Counts the deck cards among the first n entries (no table needed).
int CountDeckCards(const CardCode* cards, int n);

// Straight into a RankTable: the same as CountCards followed by FoldRanks.
int CountRanks(const CardCode* cards, int n, RankTable& r);

}  // namespace kelt::rules
