/*
 * Paints header sections itself from the palette: background, edge lines, title and, on the sorted
 * column, a triangle. SetSort only records what to show and requests a repaint; it sorts no data.
 * Each section is drawn on its own from the model's header data.
 */
#include "ui/sort_header_ctrl.h"

#include <QPainter>
#include <QPolygon>

namespace kelt::ui {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void CSortHeaderCtrl::SetSort(int column, bool ascending) {
    m_sortColumn = column;
    m_ascending = ascending;
    // The header paints on its viewport, so that is the widget to refresh. A column matching no
    // section, such as -1, shows no triangle.
    viewport()->update();
}

void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) {
        return;
    }
    const QPalette& pal = palette();
    // Pen, brush and antialiasing set below must not leak into whatever is painted next.
    painter->save();
    painter->fillRect(rect, pal.button());
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const int blank = painter->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2;
    QRect textRect = rect.adjusted(blank, 0, -blank, 0);
    const int triangle = rect.height() / 3;
    if (logicalIndex == m_sortColumn) {
        // Keeps the title clear of the triangle. With a right edge of 99, blank 8 and triangle 8,
        // the text ends at 75 and the triangle spans 83 to 91.
        textRect.setRight(textRect.right() - triangle - blank);
    }
    const QVariant alignment =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole)
                : QVariant();
    const int align = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft);
    const QString title =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                : QString();
    painter->setPen(pal.color(QPalette::ButtonText));
    // Only the horizontal part of the model's alignment is used; the title is always centred
    // vertically.
    painter->drawText(textRect, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));

    if (logicalIndex == m_sortColumn) {
        const int right = rect.right() - blank;
        const int left = right - triangle;
        const int top = rect.center().y() - triangle / 2;
        const int bottom = top + triangle;
        const int middle = (left + right) / 2;
        painter->setRenderHint(QPainter::Antialiasing);
        QPolygon shape;
        // Ascending points up, descending points down.
        if (m_ascending) {
            shape << QPoint(middle, top) << QPoint(right, bottom) << QPoint(left, bottom);
        } else {
            shape << QPoint(left, top) << QPoint(right, top) << QPoint(middle, bottom);
        }
        painter->setPen(pal.color(QPalette::Shadow));
        painter->setBrush(pal.color(QPalette::Highlight));
        painter->drawPolygon(shape);
    }
    painter->restore();
}

}  // namespace kelt::ui
