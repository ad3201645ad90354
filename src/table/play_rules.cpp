/*
 * Puts table questions to a rules object made for each call, so no state is kept between them, and
 * converts between loose code spans and fixed card lists.
 */
#include "table/play_rules.h"

#include <algorithm>

#include "rules/black_five_table_logic.h"

namespace kelt::table {

int ClassifyCards(const CardList& cards) {
    rules::PatternRecord pattern;
    return rules::MakeRules().Classify(kHandSlots, cards.data(), pattern);
}

// Both lists are classified first because ComparePlays needs their pattern records beside the
// cards.
int CompareCardLists(const CardList& tried, const CardList& onTable) {
    const rules::CBlackFiveTableLogic rules = rules::MakeRules();
    rules::PatternRecord a;
    rules::PatternRecord b;
    rules.Classify(kHandSlots, tried.data(), a);
    rules.Classify(kHandSlots, onTable.data(), b);
    return rules.ComparePlays(kHandSlots, tried.data(), a, onTable.data(), b);
}

bool HandCannotBeat(const CardList& hand, const CardList& onTable) {
    const rules::CBlackFiveTableLogic rules = rules::MakeRules();
    rules::PatternRecord pattern;
    rules.Classify(kHandSlots, onTable.data(), pattern);
    // Just -1 counts as certain; every other answer gives false.
    return rules.CannotBeat(hand.data(), kHandSlots, onTable.data(), pattern) == -1;
}

CardList ToCardList(std::span<const std::int32_t> codes) {
    CardList list = EmptyCardList();
    // Codes beyond the list size are dropped, and a shorter span leaves the remaining slots as
    // EmptyCardList set them.
    const std::size_t n = std::min(codes.size(), list.size());
    std::copy_n(codes.begin(), n, list.begin());
    return list;
}

int CardCount(const CardList& cards) {
    return static_cast<int>(std::count_if(cards.begin(), cards.end(),
                                          [](std::int32_t c) { return c != rules::kNoCard; }));
}

bool ContainsCard(std::span<const std::int32_t> cards, std::int32_t code) {
    return std::find(cards.begin(), cards.end(), code) != cards.end();
}

}  // namespace kelt::table
