/*
 * Draws the table's small pictures as vector art and keeps the finished pixmaps by id. Bitmap
 * looks in kept_ and calls Render on a miss; Render takes the logical size from BitmapSize and
 * paints at the current device ratio. A new ratio empties the store, so the pictures are drawn
 * again when next asked for. QuickSelectIcon shares the text helpers but stands apart: it keeps
 * nothing and builds a new icon on each call.
 */
#include "table/widgets/table_bitmaps.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "table/widgets/suit_paths.h"

namespace kelt::table {

namespace {

const QColor kYellow(255, 224, 64);
const QColor kOutline(40, 24, 0);

QFont TextFont(int pixels, bool bold = true) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    // Pixel size, not point size, ties the glyphs to the logical coordinates of the picture
    // whatever the screen's DPI.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Text as an outlined shape, so that it reads on any cloth.
void OutlinedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
                  const QColor& fill) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    // Centring goes by the ink of the glyphs, not by font metrics. With box.left() 30, a box 13
    // wide and ink 9 wide starting at x 1, the shift is 30 + 2 - 1 = 31, and the ink covers 31 to
    // 40.
    const QRectF b = path.boundingRect();
    path.translate(box.left() + (box.width() - b.width()) / 2 - b.left(),
                   box.top() + (box.height() - b.height()) / 2 - b.top());
    // The stroke goes down first and the fill covers its inner half, so 0.8 of the 1.6 pixel
    // outline stays visible and the strokes of the glyph keep their full weight.
    p.setPen(QPen(kOutline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

// A seven-segment digit in a w x h cell: the turn clock.
void SegmentDigit(QPainter& p, const QRectF& cell, int digit) {
    static const unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                                0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    const double t = 2.6;  // segment thickness
    const double l = cell.left() + 1.5, r = cell.right() - 1.5;
    const double top = cell.top() + 1.5, bottom = cell.bottom() - 1.5, mid = (top + bottom) / 2;
    // A flat bar with pointed ends. Its tips stop 0.6 t short of the cell's sides, while an
    // upright bar's axis lies 0.5 t in, so bars that meet at a corner keep a hairline gap and read
    // as separate segments.
    auto horizontal = [&](double y) {
        QPainterPath s;
        s.moveTo(l + t * 0.6, y);
        s.lineTo(l + t * 1.1, y - t / 2);
        s.lineTo(r - t * 1.1, y - t / 2);
        s.lineTo(r - t * 0.6, y);
        s.lineTo(r - t * 1.1, y + t / 2);
        s.lineTo(l + t * 1.1, y + t / 2);
        s.closeSubpath();
        return s;
    };
    auto vertical = [&](double x, double y0, double y1) {
        QPainterPath s;
        s.moveTo(x, y0 + t * 0.6);
        s.lineTo(x + t / 2, y0 + t * 1.1);
        s.lineTo(x + t / 2, y1 - t * 1.1);
        s.lineTo(x, y1 - t * 0.6);
        s.lineTo(x - t / 2, y1 - t * 1.1);
        s.lineTo(x - t / 2, y0 + t * 1.1);
        s.closeSubpath();
        return s;
    };
    // The order is fixed by the table above: bit i of an entry lights segs[i]. Reordering one
    // without the other scrambles the digits.
    const QPainterPath segs[7] = {
        horizontal(top + t / 2),
        vertical(r - t / 2, top, mid),
        vertical(r - t / 2, mid, bottom),
        horizontal(bottom - t / 2),
        vertical(l + t / 2, mid, bottom),
        vertical(l + t / 2, top, mid),
        horizontal(mid),
    };
    for (int i = 0; i < 7; ++i) {
        // The digit indexes the table unchecked, so callers must pass 0 to 9.
        const bool on = (kSegments[digit] >> i) & 1;
        p.setPen(Qt::NoPen);
        // Unlit segments are still drawn, as a faint shadow, like those of a real display.
        p.setBrush(on ? QColor(255, 70, 40) : QColor(0, 0, 0, 60));
        p.drawPath(segs[i]);
    }
}

}  // namespace

// Sizes are in logical pixels, before the device ratio is applied. An unknown id gives an invalid
// size, which Render turns into a null pixmap.
QSize CTableBitmaps::BitmapSize(int id) {
    switch (id) {
        case IDB_CLOCK_DIGITS:
            return {143, 23};
        case IDB_BLACK_FIVE:
            return {24, 24};
        case IDB_SCORE_DIGITS:
            return {292, 21};
        case IDB_BASE_SCORE:
            return {74, 17};
        case IDB_BANKER_LABEL:
            return {33, 17};
        case IDB_AUTO_PLAY:
            return {21, 22};
        case IDB_BANKER_BADGE:
            return {25, 25};
        case IDB_DECISION_WAIT:
            return {183, 25};
        case IDB_NO_PORTRAIT:
            return {32, 32};
        default:
            return {};
    }
}

// Zero and negative ratios are ignored. Clearing the store also ends the life of references that
// Bitmap handed out earlier, so callers should fetch a picture again after a ratio change.
void CTableBitmaps::SetDevicePixelRatio(qreal devicePixelRatio) {
    if (devicePixelRatio > 0 && devicePixelRatio != ratio_) {
        ratio_ = devicePixelRatio;
        kept_.clear();
    }
}

const QPixmap& CTableBitmaps::Bitmap(int id) const {
    auto it = kept_.find(id);
    if (it == kept_.end()) {
        // Null pixmaps are kept too, so an unknown id is rendered just once per ratio.
        it = kept_.insert(id, Render(id));
    }
    return *it;
}

QPixmap CTableBitmaps::Render(int id) const {
    const QSize size = BitmapSize(id);
    if (size.isEmpty()) {
        return {};
    }
    // The image has size times ratio real pixels, but once its ratio is set the painter works in
    // logical units. A 24 x 24 picture at ratio 2 is a 48 x 48 image still drawn with coordinates
    // from 0 to 24.
    QImage image(size * ratio_, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio_);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (id) {
        case IDB_CLOCK_DIGITS: {
            // A dark plate behind each digit keeps the clock readable on a light cloth.
            for (int d = 0; d < 10; ++d) {
                // Cells step by 13 and are 12 wide; the half-pixel inset leaves room for the
                // plate's border. Digit 9 runs from 117.5 to 129.5, and the rest of the 143 pixels
                // stays transparent.
                const QRectF cell(d * 13 + 0.5, 0.5, 12, 22);
                p.setPen(QPen(QColor(0, 0, 0, 160), 0.8));
                p.setBrush(QColor(20, 20, 20, 200));
                p.drawRoundedRect(cell, 2, 2);
                SegmentDigit(p, cell, d);
            }
            break;
        }
        case IDB_BLACK_FIVE: {
            p.setPen(QPen(QColor(250, 250, 250), 1.2));
            p.setBrush(QColor(20, 20, 20));
            p.drawEllipse(QRectF(1, 1, 22, 22));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 250, 250));
            // Suit 3 is the spade. The digit's box starts at 11, inside the spade's box that ends
            // at 12.5, so the digit is drawn second and stays whole on top.
            p.drawPath(SuitPath(3, QRectF(3.5, 6, 9, 9)));
            OutlinedText(p, QRectF(11, 3, 11, 18), QStringLiteral("5"), TextFont(15),
                         QColor(250, 250, 250));
            break;
        }
        case IDB_SCORE_DIGITS:
            for (int d = 0; d < 10; ++d) {
                // The step of 30 against a width of 13 leaves wide gaps: digit 9 takes x 270 to
                // 283 of 292.
                OutlinedText(p, QRectF(d * 30, 0, 13, 21), QString::number(d), TextFont(18),
                             kYellow);
            }
            break;
        case IDB_BASE_SCORE:
            // The score's digits are laid over the gap between the two halves, so each glyph
            // keeps clear of it: 基: at the far left, 分 well inside its half.
            OutlinedText(p, QRectF(0, 0, 32, 17), QStringLiteral("基:"), TextFont(14), kYellow);
            OutlinedText(p, QRectF(49, 0, 18, 17), QStringLiteral("分"), TextFont(14), kYellow);
            break;
        case IDB_BANKER_LABEL:
            OutlinedText(p, QRectF(0, 0, 33, 17), QStringLiteral("庄:"), TextFont(14), kYellow);
            break;
        case IDB_AUTO_PLAY: {
            p.setPen(QPen(QColor(30, 30, 30), 1));
            p.setBrush(QColor(210, 210, 215));
            p.drawRoundedRect(QRectF(1, 1, 19, 14), 2, 2);
            p.setBrush(QColor(40, 110, 200));
            p.drawRect(QRectF(3, 3, 15, 10));
            p.setBrush(QColor(170, 170, 175));
            p.drawRect(QRectF(8, 15, 5, 3));
            p.drawRoundedRect(QRectF(4, 18, 13, 3), 1, 1);
            OutlinedText(p, QRectF(3, 3, 15, 10), QStringLiteral("A"), TextFont(9),
                         QColor(255, 255, 255));
            break;
        }
        case IDB_BANKER_BADGE: {
            // The gradient's centre lies up and to the left of the badge's centre at 12.5, 12.5,
            // so the disc looks lit from that side.
            QRadialGradient g(QPointF(10, 9), 13);
            g.setColorAt(0, QColor(255, 232, 120));
            g.setColorAt(1, QColor(200, 140, 20));
            p.setPen(QPen(QColor(120, 60, 0), 1));
            p.setBrush(g);
            p.drawEllipse(QRectF(1, 1, 23, 23));
            OutlinedText(p, QRectF(1, 1, 23, 23), QStringLiteral("庄"), TextFont(15),
                         QColor(200, 20, 20));
            break;
        }
        case IDB_DECISION_WAIT:
            p.setPen(QPen(QColor(255, 220, 120), 1));
            p.setBrush(QColor(0, 0, 0, 150));
            p.drawRoundedRect(QRectF(0.5, 0.5, 182, 24), 6, 6);
            OutlinedText(p, QRectF(0, 0, 183, 25), QStringLiteral("等待玩家选择亮五"), TextFont(16),
                         kYellow);
            break;
        case IDB_NO_PORTRAIT: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 205, 215));
            p.drawRoundedRect(QRectF(0, 0, 32, 32), 4, 4);
            p.setBrush(QColor(120, 130, 150));
            p.drawEllipse(QRectF(10, 5, 12, 13));
            // Qt counts angles in sixteenths of a degree, so this is the upper half of the
            // ellipse: shoulders from y 19 down to a flat edge at y 30.
            p.drawChord(QRectF(4, 19, 24, 22), 0, 180 * 16);
            break;
        }
        default:
            break;
    }
    // The painter must let go of the image before the image is moved into the pixmap.
    p.end();
    return QPixmap::fromImage(std::move(image));
}

QIcon QuickSelectIcon(int index) {
    static const char* const kWords[4] = {"单", "对", "三", "炸"};
    QIcon icon;
    // One pixmap per ratio lets Qt choose the sharp one for the screen in use.
    for (qreal ratio : {1.0, 2.0}) {
        QImage image(QSize(24, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(230, 190, 90), 1.2));
        p.setBrush(index == 3 ? QColor(150, 20, 30) : QColor(20, 60, 120));
        p.drawRoundedRect(QRectF(1, 1, 22, 22), 4, 4);
        // The mask keeps the lookup inside the four words: index 5 gives word 1. The red ground
        // goes by the unmasked index, so it appears for 3 alone.
        OutlinedText(p, QRectF(1, 1, 22, 22), QString::fromUtf8(kWords[index & 3]), TextFont(14),
                     QColor(255, 240, 200));
        p.end();
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

}  // namespace kelt::table
