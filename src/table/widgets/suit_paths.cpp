#include "table/widgets/suit_paths.h"

#include <QTransform>
#include <algorithm>

namespace kelt::table {
namespace {

// Each outline is drawn in a unit box from -0.5 to 0.5 on both axes, y pointing down.

QPainterPath Diamond() {
    QPainterPath p;
    p.moveTo(0, -0.5);
    p.quadTo(0.13, -0.2, 0.4, 0);
    p.quadTo(0.13, 0.2, 0, 0.5);
    p.quadTo(-0.13, 0.2, -0.4, 0);
    p.quadTo(-0.13, -0.2, 0, -0.5);
    p.closeSubpath();
    return p;
}

QPainterPath Heart() {
    QPainterPath p;
    p.moveTo(0, -0.26);
    p.cubicTo(-0.02, -0.44, -0.16, -0.5, -0.26, -0.5);
    p.cubicTo(-0.42, -0.5, -0.5, -0.37, -0.5, -0.22);
    p.cubicTo(-0.5, 0.04, -0.2, 0.24, 0, 0.5);
    p.cubicTo(0.2, 0.24, 0.5, 0.04, 0.5, -0.22);
    p.cubicTo(0.5, -0.37, 0.42, -0.5, 0.26, -0.5);
    p.cubicTo(0.16, -0.5, 0.02, -0.44, 0, -0.26);
    p.closeSubpath();
    return p;
}

void AddStem(QPainterPath& p) {
    QPainterPath stem;
    stem.moveTo(-0.03, 0.18);
    stem.quadTo(-0.04, 0.42, -0.2, 0.5);
    stem.lineTo(0.2, 0.5);
    stem.quadTo(0.04, 0.42, 0.03, 0.18);
    stem.closeSubpath();
    // Overlapping outlines under the winding rule, not a boolean union: that would flatten
    // the curves into polygons.
    p.setFillRule(Qt::WindingFill);
    p.addPath(stem);
}

QPainterPath Spade() {
    QPainterPath p;
    p.moveTo(0, -0.5);
    p.cubicTo(-0.16, -0.28, -0.5, -0.08, -0.5, 0.14);
    p.cubicTo(-0.5, 0.3, -0.38, 0.4, -0.25, 0.4);
    p.cubicTo(-0.13, 0.4, -0.05, 0.33, -0.02, 0.24);
    p.lineTo(0.02, 0.24);
    p.cubicTo(0.05, 0.33, 0.13, 0.4, 0.25, 0.4);
    p.cubicTo(0.38, 0.4, 0.5, 0.3, 0.5, 0.14);
    p.cubicTo(0.5, -0.08, 0.16, -0.28, 0, -0.5);
    p.closeSubpath();
    AddStem(p);
    return p;
}

QPainterPath Club() {
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    const double r = 0.215;
    p.addEllipse(QPointF(0, -0.27), r, r);
    p.addEllipse(QPointF(-0.27, 0.09), r, r);
    p.addEllipse(QPointF(0.27, 0.09), r, r);
    p.addEllipse(QPointF(0, 0.02), 0.14, 0.14);
    AddStem(p);
    return p;
}

}  // namespace

QPainterPath SuitPath(int suit, const QRectF& box) {
    QPainterPath unit;
    switch (suit) {
        case 0:
            unit = Diamond();
            break;
        case 1:
            unit = Club();
            break;
        case 2:
            unit = Heart();
            break;
        default:
            unit = Spade();
            break;
    }
    // Diamonds are narrower than the box by nature; every other symbol fills a square.
    const double side = std::min(box.width(), box.height());
    QTransform t;
    t.translate(box.center().x(), box.center().y());
    t.scale(side, side);
    return t.map(unit);
}

}  // namespace kelt::table
