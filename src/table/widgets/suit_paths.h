#pragma once

#include <QPainterPath>
#include <QRectF>

// Vector outlines of the four suit symbols, drawn into any rectangle. Suits are numbered as
// the card codes number them: 0 diamonds, 1 clubs, 2 hearts, 3 spades.
namespace kelt::table {

// The symbol of suit `suit` filling `box` (the shape keeps its own proportions inside it).
QPainterPath SuitPath(int suit, const QRectF& box);

// True for the red suits (diamonds and hearts).
inline bool IsRedSuit(int suit) {
    return suit == 0 || suit == 2;
}

}  // namespace kelt::table
