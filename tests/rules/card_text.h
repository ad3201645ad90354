#pragma once

// Card lists written as text for readable test tables: "4D 10H QS 5S", "-" for an empty entry,
// "X" for a joker face (code 52).

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/cards.h"
#include "rules/deal.h"

namespace kelt::test {

inline rules::CardCode Card(const std::string& text) {
    if (text == "-") {
        return rules::kNoCard;
    }
    if (text == "X") {
        return 52;
    }
    static const char* const kRanks[] = {"4", "5", "6", "7", "8", "9", "10",
                                         "J", "Q", "K", "A", "2", "3"};
    const std::string rank = text.substr(0, text.size() - 1);
    const char suit = text.back();
    const char* suits = "DCHS";
    const char* s = std::strchr(suits, suit);
    for (int r = 0; r < 13; ++r) {
        if (rank == kRanks[r] && s != nullptr && suit != '\0') {
            return rules::MakeCard(static_cast<int32_t>(s - suits), r + 1);
        }
    }
    throw std::invalid_argument("bad card text: " + text);
}

// An 11-entry list (the size hands and plays travel in), -1 past the given cards.
inline rules::Hand Cards(const std::string& text) {
    rules::Hand list{};
    list.fill(rules::kNoCard);
    std::istringstream in(text);
    std::string word;
    int i = 0;
    while (in >> word) {
        list.at(i++) = Card(word);
    }
    return list;
}

// Only the cards, in order, without the empty entries.
inline std::vector<rules::CardCode> CardCodes(const std::string& text) {
    std::vector<rules::CardCode> codes;
    for (rules::CardCode c : Cards(text)) {
        if (c != rules::kNoCard) {
            codes.push_back(c);
        }
    }
    return codes;
}

inline int CountOf(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    int n = 0;
    while (in >> word) {
        ++n;
    }
    return n;
}

}  // namespace kelt::test
