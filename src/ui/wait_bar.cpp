/*
 * Draws six coloured stripes and moves them along with one widget timer. SetColors derives the
 * stripe colours, every tick of the timer that Start creates rotates m_stripes and asks for a
 * repaint, and paintEvent draws the array from left to right in its current order.
 */
#include "ui/wait_bar.h"

#include <QPainter>
#include <QTimerEvent>

#include "ui/qt_color.h"
#include "ui/skin_config/wait_bar_colors.h"

namespace kelt::ui {

CWaitBar::CWaitBar(QWidget* parent) : QWidget(parent) {
    SetColors(MakeSkinColor(46, 70, 26), MakeSkinColor(115, 148, 66));
}

void CWaitBar::SetColors(SkinColor foreground, SkinColor background) {
    m_background = background;
    m_stripes = WaitBarStripes(foreground, background);
    update();
}

void CWaitBar::Start(int intervalMs) {
    Stop();
    m_timerId = startTimer(intervalMs);
}

void CWaitBar::Stop() {
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void CWaitBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    RotateWaitBarStripes(m_stripes);
    update();
}

void CWaitBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, ToQColor(m_background));
    const int stripeWidth = area.width() / 6;
    for (int i = 0; i < 6; ++i) {
        const int left = area.left() + stripeWidth * i;
        // The last stripe runs to the widget's edge and takes the remainder: at width 100 a stripe
        // is 16 wide, the sixth starts at 80 and gets 20.
        const int right = i == 5 ? area.right() + 1 : left + stripeWidth;
        painter.fillRect(QRect(left, area.top(), right - left, area.height()),
                         ToQColor(m_stripes[i]));
    }
}

}  // namespace kelt::ui
