/*
 * Draws a clickable horizontal header without the base class's section painting and keeps one
 * column marked as sorted. SetSort only records the mark and repaints; the rows are not sorted
 * here. TextRect decides where a title goes, and the measuring, cutting and painting methods share
 * it, so a width from TitleWidth matches what paintSection leaves for the text.
 */
#include "ui/sort_header_ctrl.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace kelt::ui {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void CSortHeaderCtrl::SetSort(int column, bool ascending) {
    m_sortColumn = column;
    m_ascending = ascending;
    viewport()->update();
}

QString CSortHeaderCtrl::Title(int logicalIndex) const {
    return model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                   : QString();
}

QRect CSortHeaderCtrl::TextRect(const QRect& section, int logicalIndex,
                                const QFontMetrics& metrics) const {
    const int blank = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    QRect textRect = section.adjusted(blank, 0, -blank, 0);
    // The sort column also gives up room for the triangle and a gap before it. With blank 8 and
    // height 24, a section spanning x 0..99 has its title in 8..75 instead of 8..91.
    if (logicalIndex == m_sortColumn) {
        textRect.setRight(textRect.right() - section.height() / 3 - blank);
    }
    return textRect;
}

int CSortHeaderCtrl::TitleWidth(int logicalIndex) const {
    const QFontMetrics metrics = fontMetrics();
    // Lays out a trial section 100 wide to learn what TextRect takes away. The loss does not
    // depend on the section's width, so 100 is no limit: blank 8 and height 24 give 16, or 32 on
    // the sort column.
    const int inset = 100 - TextRect(QRect(0, 0, 100, height()), logicalIndex, metrics).width();
    return metrics.horizontalAdvance(Title(logicalIndex)) + inset;
}

QString CSortHeaderCtrl::ShownTitle(int logicalIndex) const {
    const QRect section(0, 0, sectionSize(logicalIndex), height());
    const QFontMetrics metrics = fontMetrics();
    return metrics.elidedText(Title(logicalIndex), Qt::ElideRight,
                              TextRect(section, logicalIndex, metrics).width());
}

QSize CSortHeaderCtrl::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // The base size stays the minimum; it is only widened, so a section sized to its contents
    // shows its title uncut.
    size.setWidth(std::max(size.width(), TitleWidth(logicalIndex)));
    return size;
}

void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) {
        return;
    }
    const QPalette& pal = palette();
    painter->save();
    painter->fillRect(rect, pal.button());
    painter->setPen(pal.color(QPalette::Light));
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const QRect textRect = TextRect(rect, logicalIndex, painter->fontMetrics());
    const int blank = painter->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 2;
    const int triangle = rect.height() / 3;
    const QVariant alignment =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole)
                : QVariant();
    // Without an alignment from the model the title goes left. Only the horizontal part of the
    // model's value is used, as titles are centred vertically in every case.
    const int align = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft);
    const QString title = Title(logicalIndex);
    painter->setPen(pal.color(QPalette::ButtonText));
    painter->drawText(textRect, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));

    if (logicalIndex == m_sortColumn) {
        // Must agree with the room TextRect keeps free: with blank 8, height 24 and a right edge
        // at 99 the triangle covers x 83..91, one blank after the title's limit of 75.
        const int right = rect.right() - blank;
        const int left = right - triangle;
        const int top = rect.center().y() - triangle / 2;
        const int bottom = top + triangle;
        const int middle = (left + right) / 2;
        painter->setRenderHint(QPainter::Antialiasing);
        QPolygon shape;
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
