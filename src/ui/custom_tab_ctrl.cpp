/*
 * Draws a tab strip and handles its mouse input. TabLength and ItemRect work out a tab's place
 * anew from text, font and style at each call, and painting, hit testing and notices share them,
 * so a click lands on the tab seen there. m_current is -1 while the strip is empty and a valid
 * index afterwards, as tabs are never removed. Mouse clicks go out as notices, a changed selection
 * also as currentChanged.
 */
#include "ui/custom_tab_ctrl.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

namespace kelt::ui {

namespace {
constexpr int kTabThickness = 22;
// Both the width of a slanted end and the overlap of neighbouring tabs, so that their slants
// cross.
constexpr int kSlant = 6;
}  // namespace

CCustomTabCtrl::CCustomTabCtrl(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events come only while a button is held, and the hot tab would not
    // follow the mouse.
    setMouseTracking(true);
    setObjectName(QStringLiteral("CCustomTabCtrl"));
}

// Returns the index, or a negative code when nothing was inserted. An index equal to the count
// appends.
int CCustomTabCtrl::InsertItem(int index, const QString& text, qint64 value) {
    if (index < 0 || index > GetItemCount()) {
        return kBadIndex;
    }
    if (text.size() > kMaxTextLength) {
        return kTextTooLong;
    }
    m_items.insert(m_items.begin() + index, Item{text, value, false});
    // Keeps the same tab selected when one goes in at or before it: with tab 2 current, an
    // insertion at 1 makes it 3. No signal tells of the new number.
    if (m_current >= index) {
        ++m_current;
    }
    if (m_current < 0) {
        // The first tab becomes current at once, also without a signal.
        m_current = 0;
    }
    updateGeometry();
    update();
    return index;
}

bool CCustomTabCtrl::SetItemData(int index, qint64 value) {
    if (index < 0 || index >= GetItemCount()) {
        return false;
    }
    // No repaint here: the value is not drawn.
    m_items[static_cast<std::size_t>(index)].value = value;
    return true;
}

bool CCustomTabCtrl::SetItemHighlight(int index, bool on) {
    if (index < 0 || index >= GetItemCount()) {
        return false;
    }
    m_items[static_cast<std::size_t>(index)].highlight = on;
    update();
    return true;
}

bool CCustomTabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) {
        return false;
    }
    Select(index);
    return true;
}

// Shared by SetCurSel and the mouse. Choosing the current tab again does nothing, so
// currentChanged reports real changes only; the kSelChange notice is left to the mouse handler.
void CCustomTabCtrl::Select(int index) {
    if (index == m_current) {
        return;
    }
    m_current = index;
    update();
    emit currentChanged(index);
}

QString CCustomTabCtrl::ItemText(int index) const {
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<std::size_t>(index)].text
                                                : QString();
}

// The 0 for a bad index looks the same as a stored 0; check the index where that matters.
qint64 CCustomTabCtrl::ItemData(int index) const {
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<std::size_t>(index)].value
                                                : 0;
}

void CCustomTabCtrl::ModifyStyle(unsigned remove, unsigned add) {
    // Removal comes first, so a bit named in both arguments ends up set.
    m_style = (m_style & ~remove) | add;
    updateGeometry();
    update();
}

// The index must be valid, as it is not checked here. A text 40 pixels wide gives 40 + 2 * 6 + 12
// = 64.
int CCustomTabCtrl::TabLength(int index) const {
    return fontMetrics().horizontalAdvance(m_items[static_cast<std::size_t>(index)].text) +
           2 * kSlant + 12;
}

QRect CCustomTabCtrl::ItemRect(int index) const {
    if (index < 0 || index >= GetItemCount()) {
        return {};
    }
    // With lengths 64 and 50 the first tab starts at 2 and the second at 2 + 64 - 6 = 60, six
    // pixels before the first one ends.
    int offset = 2;
    for (int i = 0; i < index; ++i) {
        offset += TabLength(i) - kSlant;
    }
    const int length = TabLength(index);
    const bool vertical = (m_style & kVertical) != 0;
    // The same bit means the bottom edge of a horizontal strip and the right edge of a vertical
    // one.
    const bool far = (m_style & kBottom) != 0;
    if (vertical) {
        const int x = far ? width() - kTabThickness : 0;
        return {x, offset, kTabThickness, length};
    }
    const int y = far ? height() - kTabThickness : 0;
    return {offset, y, length, kTabThickness};
}

int CCustomTabCtrl::HitTest(const QPoint& point) const {
    // The current tab is drawn on top of its neighbours, so it wins an overlap.
    if (ItemRect(m_current).contains(point)) {
        return m_current;
    }
    // Where two other tabs overlap, the lower index wins, which agrees with the painting order in
    // paintEvent.
    for (int i = 0; i < GetItemCount(); ++i) {
        if (ItemRect(i).contains(point)) {
            return i;
        }
    }
    return -1;
}

QSize CCustomTabCtrl::sizeHint() const {
    int length = 4;
    for (int i = 0; i < GetItemCount(); ++i) {
        length += TabLength(i) - kSlant;
    }
    return (m_style & kVertical) ? QSize(kTabThickness, length) : QSize(length, kTabThickness);
}

void CCustomTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool vertical = (m_style & kVertical) != 0;
    const bool far = (m_style & kBottom) != 0;
    auto drawTab = [&](int i) {
        const QRect r = ItemRect(i);
        // Six points: a trapezoid whose slanted ends meet the strip's edge.
        QPolygon shape;
        if (!vertical) {
            // base is the tab's wide side and tip its narrow one; they swap when the tabs sit
            // along the bottom edge.
            const int base = far ? r.top() : r.bottom();
            const int tip = far ? r.bottom() : r.top();
            shape << QPoint(r.left(), base) << QPoint(r.left() + kSlant - 2, tip + 2)
                  << QPoint(r.left() + kSlant, tip) << QPoint(r.right() - kSlant, tip)
                  << QPoint(r.right() - kSlant + 2, tip + 2) << QPoint(r.right(), base);
        } else {
            const int base = far ? r.left() : r.right();
            const int tip = far ? r.right() : r.left();
            shape << QPoint(base, r.top()) << QPoint(tip + (far ? -2 : 2), r.top() + kSlant - 2)
                  << QPoint(tip, r.top() + kSlant) << QPoint(tip, r.bottom() - kSlant)
                  << QPoint(tip + (far ? -2 : 2), r.bottom() - kSlant + 2)
                  << QPoint(base, r.bottom());
        }
        const Item& item = m_items[static_cast<std::size_t>(i)];
        QColor fill = palette().color(i == m_current ? QPalette::Base : QPalette::Button);
        if (i == m_hot && i != m_current) {
            fill = fill.lighter(110);
        }
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(fill);
        painter.drawPolygon(shape);
        painter.setPen(item.highlight ? palette().color(QPalette::Highlight)
                                      : palette().color(QPalette::ButtonText));
        if (vertical) {
            painter.save();
            // The origin moves to the tab's centre and the axes turn, so the text rectangle swaps
            // width and height: a tab 22 wide and 64 high gets one from (-32, -11), 64 by 22. save
            // and restore keep the turn from reaching the next tab.
            painter.translate(r.center());
            painter.rotate(far ? 90 : -90);
            const QRect text(-r.height() / 2, -r.width() / 2, r.height(), r.width());
            painter.drawText(text, Qt::AlignCenter, item.text);
            painter.restore();
        } else {
            painter.drawText(r, Qt::AlignCenter, item.text);
        }
    };
    // Going backwards lets each tab cover the start of the next one, and the current tab is drawn
    // last, over both neighbours.
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        if (i != m_current) {
            drawTab(i);
        }
    }
    if (m_current >= 0 && m_current < GetItemCount()) {
        drawTab(m_current);
    }
}

TabNotice CCustomTabCtrl::MakeNotice(TabNotice::Code code, int index, const QPoint& mouse) const {
    TabNotice n;
    n.code = code;
    n.index = index;
    n.text = ItemText(index);
    n.value = ItemData(index);
    n.rect = ItemRect(index);
    // A negative index gives empty text, a value of 0 and no flag, but one at or past the count
    // must not be passed: only the lower end is tested here.
    n.flags = index >= 0 && m_items[static_cast<std::size_t>(index)].highlight ? 1u : 0u;
    n.mouse = mouse;
    return n;
}

void CCustomTabCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const int index = HitTest(at);
    if (index < 0) {
        return;
    }
    if (event->button() == Qt::RightButton) {
        emit notice(MakeNotice(TabNotice::kRightClick, index, at));
        return;
    }
    // The kClick notice goes out before the selection moves, so its receiver still gets the old
    // tab from GetCurSel. Then come currentChanged and, last, kSelChange. A right click never
    // selects, and buttons other than the right one act as the left.
    emit notice(MakeNotice(TabNotice::kClick, index, at));
    if (index != m_current) {
        Select(index);
        emit notice(MakeNotice(TabNotice::kSelChange, index, at));
    }
}

void CCustomTabCtrl::mouseMoveEvent(QMouseEvent* event) {
    const int hot = HitTest(event->position().toPoint());
    // Repaints only when the mouse passes to another tab, not at each move.
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CCustomTabCtrl::leaveEvent(QEvent*) {
    m_hot = -1;
    update();
}

bool CCustomTabCtrl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = HitTest(help->pos());
        if (index >= 0) {
            // Given the tab's rectangle, Qt hides the tip once the mouse leaves that tab.
            QToolTip::showText(help->globalPos(), ItemText(index), this, ItemRect(index));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace kelt::ui
