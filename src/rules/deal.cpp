/*
 * Turns a seed into a shuffled deck, splits a deck into five sorted hands and chooses who is
 * banker. Each seeded call builds its own generator, so its result depends on the seed alone.
 * DealHands takes any deck, not just a shuffled one, and therefore checks it first.
 */
#include "rules/deal.h"

#include <algorithm>
#include <bitset>
#include <limits>
#include <numeric>

#include "rules/settlement.h"

namespace kelt::rules {

uint32_t CDealRandom::Below(uint32_t bound) {
    if (bound <= 1) {
        return 0;
    }
    // Draws below the threshold would favour the small results; drop them.
    const uint64_t threshold = (std::numeric_limits<uint64_t>::max() - bound + 1) % bound;
    for (;;) {
        const uint64_t r = engine_();
        // For bound 5 the threshold is 2^64 mod 5 = 1: only r = 0 is dropped, and the 2^64 - 1
        // values left split evenly over 0..4.
        if (r >= threshold) {
            return static_cast<uint32_t>(r % bound);
        }
    }
}

Deck ShuffleDeck(uint64_t seed) {
    Deck deck{};
    std::iota(deck.begin(), deck.end(), 0);
    CDealRandom random(seed);
    // Position i takes one of the cards not yet placed, its own included. Another direction or
    // number of draws would change the deal that a seed replays.
    for (uint32_t i = kDeckSize - 1; i > 0; --i) {
        std::swap(deck[i], deck[random.Below(i + 1)]);
    }
    return deck;
}

bool DealHands(const Deck& deck, int32_t banker, Hands& hands) {
    if (banker < 0 || banker >= kChairs) {
        return false;
    }
    // The whole deck is checked before hands is touched, so a refusal leaves the caller's hands as
    // they were.
    std::bitset<kDeckSize> seen;
    for (const CardCode code : deck) {
        if (!IsDeckCard(code) || seen.test(code)) {
            return false;
        }
        seen.set(code);
    }
    for (Hand& hand : hands) {
        hand.fill(kNoCard);
    }
    std::array<int, kChairs> counts{};
    for (int i = 0; i < kDeckSize; ++i) {
        // Card i goes to the (i mod 5)-th chair in turn order from the banker; cards 50 and 51
        // therefore land with the banker and the chair after him.
        const int32_t chair = (banker + (kChairs - 1) * (i % kChairs)) % kChairs;
        hands[chair][counts[chair]++] = deck[i];
    }
    for (Hand& hand : hands) {
        SortByStrength(hand.data(), kMaxHand);
    }
    return true;
}

int32_t DrawFirstBanker(uint64_t seed) {
    CDealRandom random(seed);
    return static_cast<int32_t>(random.Below(kChairs));
}

int32_t NextBanker(int32_t banker, int32_t settlementFlags) {
    if (settlementFlags & SR_ALONE_LOSE) {
        return banker;
    }
    return NextChair(banker);
}

// A 5 counts as 14 and so precedes a 3 at 13. Without the tie by code, equal strengths could come
// out in an order that depends on the library's sort.
void SortByStrength(CardCode* cards, int n) {
    std::sort(cards, cards + n, [](CardCode a, CardCode b) {
        const bool deckA = IsDeckCard(a);
        const bool deckB = IsDeckCard(b);
        if (deckA != deckB) {
            return deckA;
        }
        const int32_t sa = CardStrength(a);
        const int32_t sb = CardStrength(b);
        return sa != sb ? sa > sb : a < b;
    });
}

}  // namespace kelt::rules
