#pragma once

#include <QPainter>
#include <QRectF>

namespace kelt::table {

// The double-headed picture of a court card (rank 11 jack, 12 queen, 13 king) or of a
// joker (rank 0; `big` picks the coloured one) inside `frame`.
void PaintCourtPicture(QPainter& p, const QRectF& frame, int rank, int suit, bool big);

}  // namespace kelt::table
