#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QSizeF>

// Draws kelt's card pictures as vector art. Sizes are logical pixels; the caller's painter
// carries any device pixel ratio, so the same drawing is sharp at every scale.
namespace kelt::table {

// Picture index within a set: 13 per suit (3, 4, ..., 10, J, Q, K, A, 2), then 52 and 53
// for the two jokers.
struct CardFace {
    int suit = 0;  // 0 diamonds, 1 clubs, 2 hearts, 3 spades; jokers keep 0
    int rank = 0;  // 3..14 for 3..A, 15 for the 2; 0 for a joker
    bool joker = false;
    bool bigJoker = false;
};

CardFace FaceOfPicture(int pictureIndex);

// An upright face of the given size (71 x 96 or 50 x 68) at the painter's origin.
void PaintUprightFace(QPainter& p, QSizeF size, const CardFace& face);

// A face lying on its side (68 x 50): upright index in the top-left corner, so that it
// reads in a pile where each card covers all but a strip of the one above.
void PaintSidewaysFace(QPainter& p, QSizeF size, const CardFace& face);

// A card back of any size; `variant` shifts the colour scheme (0 blue, 1 red).
void PaintBack(QPainter& p, QSizeF size, int variant);

// The card outline every picture and mask shares.
QPainterPath CardOutline(QSizeF size);

}  // namespace kelt::table
