#pragma once

#include <cstdint>
#include <span>

#include "rules/cards.h"
#include "rules/pattern.h"
#include "table/card_slot.h"

// The rules questions the table asks, over the 11-entry card lists it keeps. Each builds a
// rules object for the one question.
namespace kelt::table {

// Pattern type of the cards (0: not a play).
int ClassifyCards(const CardList& cards);
// 1 when `tried` beats `onTable`; 0, -1 or -2 otherwise.
int CompareCardLists(const CardList& tried, const CardList& onTable);
// True when the rules say the hand certainly cannot beat the play on the table.
bool HandCannotBeat(const CardList& hand, const CardList& onTable);
inline int StrengthOf(std::int32_t code) {
    return kelt::rules::CardStrength(code);
}
inline int RankOfCard(std::int32_t code) {
    return kelt::rules::RankOf(code);
}

CardList ToCardList(std::span<const std::int32_t> codes);
int CardCount(const CardList& cards);
bool ContainsCard(std::span<const std::int32_t> cards, std::int32_t code);

}  // namespace kelt::table
