/*
 * Draws splitter bars with skin pictures. The splitter holds the mode and both pictures,
 * createHandle gives it handles of its own kind, and each handle reads those values back from its
 * owner while painting. Changing them therefore only needs a repaint of the handles.
 */
#include "ui/skin_splitter_wnd.h"

#include <QPainter>

namespace kelt::ui {

CSkinSplitterWnd::CSkinSplitterWnd(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    setHandleWidth(kBarSize);
    setChildrenCollapsible(false);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
}

void CSkinSplitterWnd::SetDrawMode(int mode) {
    m_mode = mode;
    for (int i = 0; i < count(); ++i) {
        handle(i)->update();
    }
}

void CSkinSplitterWnd::SetBarBitmaps(const QPixmap& vertical, const QPixmap& horizontal) {
    m_vertical = vertical;
    m_horizontal = horizontal;
    for (int i = 0; i < count(); ++i) {
        handle(i)->update();
    }
}

QSplitterHandle* CSkinSplitterWnd::createHandle() {
    return new CSkinSplitterHandle(orientation(), this);
}

CSkinSplitterHandle::CSkinSplitterHandle(Qt::Orientation orientation, CSkinSplitterWnd* parent)
    : QSplitterHandle(orientation, parent), m_owner(parent) {}

void CSkinSplitterHandle::paintEvent(QPaintEvent* event) {
    QSplitterHandle::paintEvent(event);
    if (m_owner->DrawMode() != CSkinSplitterWnd::kBitmapBars) {
        return;
    }
    const QRect bar = rect();
    // The longer side decides, not the orientation; a square bar takes the vertical picture.
    const QPixmap& picture =
        bar.width() > bar.height() ? m_owner->HorizontalBitmap() : m_owner->VerticalBitmap();
    if (picture.isNull()) {
        return;
    }
    // The tiling phase follows the bar's place in the splitter, so tiles line up across bars.
    const QSize tile = picture.deviceIndependentSize().toSize();
    if (tile.isEmpty()) {
        return;
    }
    // The offset is the bar's position modulo the tile size: a bar at x 205 with 16-pixel tiles
    // starts 13 pixels into the tile.
    const QPoint at = geometry().topLeft();
    QPainter painter(this);
    painter.drawTiledPixmap(bar, picture, QPoint(at.x() % tile.width(), at.y() % tile.height()));
}

}  // namespace kelt::ui
