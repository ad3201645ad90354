#pragma once

// Shuffling, dealing and the choice of the banker. The generator is a fixed algorithm
// (mt19937-64 with kelt's own bounded draw) so that a seed replays the same deal everywhere.

#include <array>
#include <cstdint>
#include <random>

#include "rules/cards.h"

namespace kelt::rules {

using Deck = std::array<CardCode, kDeckSize>;
using Hand = std::array<CardCode, kMaxHand>;  // -1 past the cards held
using Hands = std::array<Hand, kChairs>;

class CDealRandom {
public:
    explicit CDealRandom(uint64_t seed) : engine_(seed) {}

    // Uniform in 0..bound-1 (bound > 0), without modulo bias.
    uint32_t Below(uint32_t bound);

private:
    std::mt19937_64 engine_;
};

// Turn order: chair k is followed by chair (k + 4) mod 5.
constexpr int32_t NextChair(int32_t chair) {
    return (chair + kChairs - 1) % kChairs;
}

// All 52 codes in an order fixed by the seed.
Deck ShuffleDeck(uint64_t seed);

// Deals from the top: the banker gets the first card, then turn order, ten cards each; the last
// two cards go to the banker and the next chair, who hold eleven. Hands are sorted strongest
// first (the order the table view shows). Returns false for a chair outside 0..4 or a deck that
// is not the 52 distinct cards.
bool DealHands(const Deck& deck, int32_t banker, Hands& hands);

// The first banker at a table, drawn from the seed.
int32_t DrawFirstBanker(uint64_t seed);

// After a round the banker passes to the next chair in turn order, except that a banker who
// lost playing alone stays.
int32_t NextBanker(int32_t banker, int32_t settlementFlags);

// Sorts a card list strongest first (ties by code), -1 entries last.
void SortByStrength(CardCode* cards, int n);

}  // namespace kelt::rules
