/*
 * Draws playing cards as vector shapes with a QPainter, so they can be made at any size. A picture
 * index is first turned into a CardFace, which then decides ink, rank text, suit and centre. The
 * upright and the sideways face share the same centre drawing and differ in their corner indexes
 * and in the area they pass on. Each public paint function saves the painter and restores it at
 * the end, while the helpers between them change pen, brush and transform freely.
 */
#include "table/widgets/card_artist.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>

#include "table/widgets/court_figure.h"
#include "table/widgets/suit_paths.h"

namespace kelt::table {
namespace {

const QColor kRedInk(192, 24, 42);
const QColor kBlackInk(22, 22, 22);
const QColor kPaper(255, 253, 247);
const QColor kEdge(128, 128, 128);

// Jokers are tested first because they have no suit to take a colour from; the big one is red, the
// other black.
QColor InkOf(const CardFace& f) {
    if (f.joker) {
        return f.bigJoker ? kRedInk : kBlackInk;
    }
    return IsRedSuit(f.suit) ? kRedInk : kBlackInk;
}

// Ranks run from 3 to 15, with the ace at 14 and the 2 at the top as 15. Numbers up to 10 are
// printed as they are.
QString RankText(int rank) {
    switch (rank) {
        case 11:
            return QStringLiteral("J");
        case 12:
            return QStringLiteral("Q");
        case 13:
            return QStringLiteral("K");
        case 14:
            return QStringLiteral("A");
        case 15:
            return QStringLiteral("2");
        default:
            return QString::number(rank);
    }
}

// The outline of `text` fitted into `box`: as tall as the box, squeezed sideways only when
// it would be wider, centred. Glyph outlines stay crisp at any scale.
QPainterPath FittedText(const QString& text, const QRectF& box) {
    QFont font(QStringLiteral("DejaVu Serif"));
    // The size is only a working size, as the outline is scaled to the box afterwards.
    font.setPixelSize(100);
    font.setBold(true);
    QPainterPath raw;
    raw.addText(0, 0, font, text);
    const QRectF b = raw.boundingRect();
    // Text without an outline, such as a space, would lead to a division by zero below.
    if (b.isEmpty()) {
        return {};
    }
    const double sy = box.height() / b.height();
    // A 100 by 75 outline in a box 10 wide and 12 high gives sy = 0.16. That would be 16 wide, so
    // sx drops to 0.1 and the text is narrowed to fit.
    const double sx = std::min(sy, box.width() / b.width());
    QTransform t;
    // The steps apply to the outline in reverse order: its centre is moved to the origin, it is
    // scaled there, then moved to the centre of the box.
    t.translate(box.center().x(), box.center().y());
    t.scale(sx, sy);
    t.translate(-b.center().x(), -b.center().y());
    return t.map(raw);
}

void FillPath(QPainter& p, const QPainterPath& path, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void PaintPaper(QPainter& p, QSizeF size) {
    p.setPen(QPen(kEdge, 0.8));
    p.setBrush(kPaper);
    p.drawPath(CardOutline(size));
}

// The rank above the suit in a column at the top-left corner.
void PaintUprightIndex(QPainter& p, const CardFace& f, double columnWidth, double rankHeight) {
    const QColor ink = InkOf(f);
    if (f.joker) {
        const QString word = QStringLiteral("JOKER");
        const double letter = rankHeight * 0.62;
        // The letters are stacked downwards. With rankHeight 10 a letter is 6.2 high and the next
        // starts 7.4 lower, so the fifth ends at 2.5 + 4 * 7.4 + 6.2 = 38.3.
        for (int i = 0; i < word.size(); ++i) {
            FillPath(p,
                     FittedText(word.mid(i, 1),
                                QRectF(1.5, 2.5 + i * (letter + 1.2), columnWidth - 2, letter)),
                     ink);
        }
        return;
    }
    const QRectF rankBox(1.2, 2.2, columnWidth - 1.4, rankHeight);
    FillPath(p, FittedText(RankText(f.rank), rankBox), ink);
    const double suitSide = columnWidth * 0.72;
    // Centres the suit under the rank. For a column of 14 the side is 10.08 and the rank box 12.6
    // wide, so the suit starts at 1.2 + 1.26 = 2.46.
    const QRectF suitBox(1.2 + (columnWidth - 1.4 - suitSide) / 2, rankBox.bottom() + 1.6, suitSide,
                         suitSide);
    FillPath(p, SuitPath(f.suit, suitBox), ink);
}

struct Pip {
    double x, y;  // 0..1 within the pip area
};

// The classic pip arrangements for 2 to 10.
std::vector<Pip> PipLayout(int count) {
    // Nines and tens have four rows in the outer columns, a third apart. The tens' middle pips lie
    // halfway between two rows, at 1/6 and 5/6.
    const double t = 1.0 / 3, s = 1.0 / 6;
    switch (count) {
        case 2:
            return {{0.5, 0}, {0.5, 1}};
        case 3:
            return {{0.5, 0}, {0.5, 0.5}, {0.5, 1}};
        case 4:
            return {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        case 5:
            return {{0, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {1, 1}};
        case 6:
            return {{0, 0}, {1, 0}, {0, 0.5}, {1, 0.5}, {0, 1}, {1, 1}};
        case 7:
            return {{0, 0}, {1, 0}, {0.5, 0.25}, {0, 0.5}, {1, 0.5}, {0, 1}, {1, 1}};
        case 8:
            return {{0, 0}, {1, 0}, {0.5, 0.25}, {0, 0.5}, {1, 0.5}, {0.5, 0.75}, {0, 1}, {1, 1}};
        case 9:
            return {{0, 0},     {1, 0},     {0, t}, {1, t}, {0.5, 0.5},
                    {0, 2 * t}, {1, 2 * t}, {0, 1}, {1, 1}};
        default:
            return {{0, 0},     {1, 0},     {0.5, s},     {0, t}, {1, t},
                    {0, 2 * t}, {1, 2 * t}, {0.5, 5 * s}, {0, 1}, {1, 1}};
    }
}

// Whatever sits in the middle of a face: pips, the ace's symbol or a picture.
void PaintCentre(QPainter& p, const QRectF& area, const CardFace& f, double pipSide) {
    const QColor ink = InkOf(f);
    if (f.joker) {
        PaintCourtPicture(p, area, 0, 0, f.bigJoker);
        return;
    }
    if (f.rank >= 11 && f.rank <= 13) {
        PaintCourtPicture(p, area, f.rank, f.suit, false);
        return;
    }
    if (f.rank == 14) {
        const double side = std::min(area.width(), area.height()) * (f.suit == 3 ? 0.9 : 0.7);
        const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        FillPath(p, SuitPath(f.suit, box), ink);
        if (f.suit == 3) {
            // The ace of spades carries a fine inner outline.
            p.setPen(QPen(kPaper, std::max(0.5, side * 0.025)));
            p.setBrush(Qt::NoBrush);
            // Drawn in the paper colour on top of the filled spade, a fifth of the side in from
            // each edge, so it shows as a light line.
            p.drawPath(SuitPath(3, box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2)));
        }
        return;
    }
    // Rank 15 is the 2 and must show two pips, not fifteen.
    const int count = f.rank == 15 ? 2 : f.rank;
    // Pip positions are centres, so the area shrinks by half a pip on each side; otherwise the
    // outer pips would stick out of it.
    const QRectF centres = area.adjusted(pipSide / 2, pipSide / 2, -pipSide / 2, -pipSide / 2);
    for (const Pip& pip : PipLayout(count)) {
        const QPointF c(centres.left() + pip.x * centres.width(),
                        centres.top() + pip.y * centres.height());
        p.save();
        p.translate(c);
        // A pip at exactly 0.5 stays upright, as in the middle row of a six.
        if (pip.y > 0.5) {
            p.rotate(180);  // pips of the lower half face the other way
        }
        FillPath(p, SuitPath(f.suit, QRectF(-pipSide / 2, -pipSide / 2, pipSide, pipSide)), ink);
        p.restore();
    }
}

// Two calls add up to a full turn. The corner loops rely on this: after the second corner the
// painter is back where it started, ready for the centre.
void TurnAboutCentre(QPainter& p, QSizeF size) {
    p.translate(size.width() / 2, size.height() / 2);
    p.rotate(180);
    p.translate(-size.width() / 2, -size.height() / 2);
}

}  // namespace

// Indexes 0 to 51 are four suits of 13 cards, each starting at the 3. Index 16 gives suit 1 and
// rank 3 + 3 = 6; index 51 gives suit 3 and rank 15, the 2 of spades. From 52 on it is a joker,
// and only 53 is the big one.
CardFace FaceOfPicture(int pictureIndex) {
    CardFace f;
    if (pictureIndex >= 52) {
        f.joker = true;
        f.bigJoker = pictureIndex == 53;
        return f;
    }
    f.suit = pictureIndex / 13;
    f.rank = pictureIndex % 13 + 3;
    return f;
}

QPainterPath CardOutline(QSizeF size) {
    const double radius = std::min(size.width(), size.height()) * 0.08;
    QPainterPath path;
    // The inset of 0.4 is half the 0.8 pen used in PaintPaper, so the edge line stays inside the
    // card size.
    path.addRoundedRect(QRectF(0.4, 0.4, size.width() - 0.8, size.height() - 0.8), radius, radius);
    return path;
}

void PaintUprightFace(QPainter& p, QSizeF size, const CardFace& face) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    PaintPaper(p, size);
    const bool large = size.width() > 60;
    const double column = large ? 14 : 12;
    const double rankHeight = large ? 12 : 10;
    for (int corner = 0; corner < 2; ++corner) {
        PaintUprightIndex(p, face, column, rankHeight);
        TurnAboutCentre(p, size);
    }
    const double inset = column + (large ? 1.5 : 0.5);
    const double topInset = large ? 8 : 6;
    // The centre keeps clear of the index columns on both sides, because the second index stands
    // in the opposite corner.
    const QRectF area(inset, topInset, size.width() - 2 * inset, size.height() - 2 * topInset);
    PaintCentre(p, area, face, large ? 12 : 8.5);
    p.restore();
}

void PaintSidewaysFace(QPainter& p, QSizeF size, const CardFace& face) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    PaintPaper(p, size);
    const QColor ink = InkOf(face);
    const double band = 9.5;
    for (int corner = 0; corner < 2; ++corner) {
        if (face.joker) {
            FillPath(p, FittedText(QStringLiteral("JOKER"), QRectF(2.5, 1.8, 30, band - 1.5)), ink);
        } else {
            const QString text = RankText(face.rank);
            // Only "10" has two characters and gets the wider box. The suit follows at 3.5 + w, so
            // it moves along with the text.
            const double w = text.size() > 1 ? 12 : 7.5;
            FillPath(p, FittedText(text, QRectF(2.5, 1.6, w, band)), ink);
            FillPath(p, SuitPath(face.suit, QRectF(3.5 + w, 1.8, band - 0.6, band - 0.6)), ink);
        }
        TurnAboutCentre(p, size);
    }
    // The middle is the upright arrangement turned a quarter, between the two index strips.
    const QRectF landscape(15, 12.5, size.width() - 30, size.height() - 25);
    p.translate(landscape.center());
    p.rotate(90);
    // Width and height are swapped because the painter is now turned by 90 degrees. A 100 by 60
    // card leaves a landscape area of 70 by 35, which PaintCentre sees as 35 wide and 70 high.
    const QRectF upright(-landscape.height() / 2, -landscape.width() / 2, landscape.height(),
                         landscape.width());
    PaintCentre(p, upright, face, 6.5);
    p.restore();
}

void PaintBack(QPainter& p, QSizeF size, int variant) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    PaintPaper(p, size);
    const double inset = std::min(size.width(), size.height()) * 0.05 + 1;
    const QRectF field(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
    const QColor light = variant == 0 ? QColor(44, 84, 170) : QColor(176, 36, 52);
    const QColor dark = variant == 0 ? QColor(16, 38, 96) : QColor(104, 14, 28);
    QLinearGradient g(field.topLeft(), field.bottomRight());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    QPainterPath fieldPath;
    fieldPath.addRoundedRect(field, inset * 0.8, inset * 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(fieldPath);

    // A fine diagonal lattice over the field.
    p.setClipPath(fieldPath);
    p.setPen(QPen(QColor(255, 255, 255, 70), 0.6));
    const double step = 5;
    const double span = field.width() + field.height();
    // Each line leans sideways by the height of the field, so the starts must begin well left of
    // it to reach every corner. The surplus on both sides is cut off by the clip path.
    for (double d = -span; d < span; d += step) {
        p.drawLine(QPointF(field.left() + d, field.top()),
                   QPointF(field.left() + d + field.height(), field.bottom()));
        p.drawLine(QPointF(field.left() + d, field.bottom()),
                   QPointF(field.left() + d + field.height(), field.top()));
    }
    // Clipping ends before the border is drawn, otherwise the outer half of its line would be cut
    // away.
    p.setClipping(false);
    p.setPen(QPen(QColor(230, 190, 90), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(fieldPath);

    // A gold lozenge in the middle holding a spade.
    const double r = std::min(field.width(), field.height()) * 0.36;
    const QPointF c = field.center();
    QPainterPath lozenge;
    lozenge.moveTo(c.x(), c.y() - r);
    lozenge.lineTo(c.x() + r * 0.8, c.y());
    lozenge.lineTo(c.x(), c.y() + r);
    lozenge.lineTo(c.x() - r * 0.8, c.y());
    lozenge.closeSubpath();
    p.setPen(QPen(QColor(236, 196, 96), 1.0));
    p.setBrush(dark);
    p.drawPath(lozenge);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 196, 96));
    p.drawPath(SuitPath(3, QRectF(c.x() - r * 0.42, c.y() - r * 0.42, r * 0.84, r * 0.84)));
    p.restore();
}

}  // namespace kelt::table
