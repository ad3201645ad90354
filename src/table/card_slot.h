#pragma once

#include <array>
#include <cstdint>

#include "rules/cards.h"

namespace kelt::table {

inline constexpr int kHandSlots = 11;
inline constexpr int kDeckSlots = 52;
// Code given to a card that is held face down and whose face is unknown.
inline constexpr std::int32_t kHiddenCard = 0;

// One place where a card can lie. Offsets are relative to the area of the slot's position.
struct CardSlot {
    std::int32_t code = rules::kNoCard;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool present = false;  // for the deck: still in the deck
    bool faceUp = false;
    bool selectable = false;  // own hand only
    bool selected = false;    // own hand only
};

using SlotRow = std::array<CardSlot, kHandSlots>;
using CardList = std::array<std::int32_t, kHandSlots>;  // rules::kNoCard marks an empty entry

inline CardList EmptyCardList() {
    CardList list;
    list.fill(rules::kNoCard);
    return list;
}

}  // namespace kelt::table
