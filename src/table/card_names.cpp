/*
 * Builds the Chinese names of cards, singly or as a joined list, with "?" for a code that is no
 * card.
 */
#include "table/card_names.h"

#include "rules/cards.h"

namespace kelt::table {

std::string CardName(std::int32_t code) {
    static const char* const kSuits[4] = {"方块", "梅花", "红心", "黑桃"};
    // By rank 1..13 in run order: 4 … K, A, 2, 3.
    static const char* const kRanks[13] = {"4", "5", "6", "7", "8", "9", "10",
                                           "J", "Q", "K", "A", "2", "3"};
    // Jokers are named first because the suit and rank tables have no entry for them.
    if (code == 52) {
        return "小王";
    }
    if (code == 53) {
        return "大王";
    }
    if (!rules::IsDeckCard(code)) {
        return "?";
    }
    // Ranks count from 1, so rank 1 reads kRanks[0], "4".
    return std::string(kSuits[rules::SuitOf(code)]) + kRanks[rules::RankOf(code) - 1];
}

std::string CardNames(std::span<const std::int32_t> codes) {
    std::string text;
    for (std::int32_t code : codes) {
        if (!text.empty()) {
            text += "、";
        }
        text += CardName(code);
    }
    return text;
}

}  // namespace kelt::table
