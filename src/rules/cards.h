#pragma once

// Card codes: 0..51 are the cards of the single deck (suit = code / 13, rank = code % 13 + 1),
// -1 is an empty entry, 52 and 53 are joker faces the view can draw but the deck never holds.

#include <cstdint>

namespace kelt::rules {

using CardCode = int32_t;

inline constexpr CardCode kNoCard = -1;
inline constexpr CardCode kBlackFive = 40;  // the five of spades: its holder partners the banker
inline constexpr int kDeckSize = 52;
inline constexpr int kChairs = 5;
inline constexpr int kMaxHand = 11;  // card lists for hands and plays have this many entries
inline constexpr int kCompareListSize = 64;  // the one-card lists of CompareCards

// Suits as the game names them.
inline constexpr int32_t kSuitDiamonds = 0;  // 方块
inline constexpr int32_t kSuitClubs = 1;     // 梅花
inline constexpr int32_t kSuitHearts = 2;    // 红心
inline constexpr int32_t kSuitSpades = 3;    // 黑桃

// Ranks in run order: 1 = 4, 2 = 5, ..., 10 = K, 11 = A, 12 = 2, 13 = 3.
inline constexpr int32_t kRankFour = 1;
inline constexpr int32_t kRankFive = 2;
inline constexpr int32_t kRankSix = 3;
inline constexpr int32_t kRankAce = 11;
inline constexpr int32_t kRankTwo = 12;
inline constexpr int32_t kRankThree = 13;
inline constexpr int32_t kFiveStrength = 14;  // a 5 played alone outranks every other card

constexpr bool IsDeckCard(CardCode code) {
    return code >= 0 && code < kDeckSize;
}

// 0..3 for a deck card, -1 otherwise.
constexpr int32_t SuitOf(CardCode code) {
    return IsDeckCard(code) ? code / 13 : -1;
}

// 1..13 for a deck card, 0 otherwise.
constexpr int32_t RankOf(CardCode code) {
    return IsDeckCard(code) ? code % 13 + 1 : 0;
}

// Same answer as RankOf; the name the view uses when it lays cards out by rank.
constexpr int32_t RankColumn(CardCode code) {
    return RankOf(code);
}

// Value of the card played alone: its rank, 14 for a 5, 0 for anything but a deck card.
constexpr int32_t CardStrength(CardCode code) {
    const int32_t rank = RankOf(code);
    return rank == kRankFive ? kFiveStrength : rank;
}

constexpr CardCode MakeCard(int32_t suit, int32_t rank) {
    return suit * 13 + rank - 1;
}

}  // namespace kelt::rules
