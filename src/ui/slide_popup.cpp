/*
 * Runs a notice window through the states idle, showing, shown and hiding, driven by two timers.
 * The step timer changes m_visible and Place turns that into geometry; once the full height is
 * reached, the display timer takes over and ends by calling Hide. Size and position should be set
 * before Start, as the setters only store them.
 */
#include "ui/slide_popup.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

namespace kelt::ui {

CSlidePopup::CSlidePopup(QWidget* bringBack)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_bringBack(bringBack) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    const QColor teal(0, 128, 128);
    m_stops[0] = teal.lighter(160);
    m_stops[1] = teal;
    m_stops[2] = teal.darker(130);
}

CSlidePopup::~CSlidePopup() = default;

void CSlidePopup::SetGradient(const QColor& top, const QColor& middle, const QColor& bottom) {
    m_stops[0] = top;
    m_stops[1] = middle;
    m_stops[2] = bottom;
    update();
}

void CSlidePopup::SetSize(int width, int height) {
    m_size = QSize(width, height);
}

void CSlidePopup::SetPosition(int x, int bottom) {
    m_x = x;
    m_bottom = bottom;
}

void CSlidePopup::Start() {
    m_state = kShowing;
    // At height 0, Place positions the window without showing it; the first timer step does that.
    m_visible = 0;
    Place();
    if (m_bringBack) {
        m_bringBack->raise();
        m_bringBack->activateWindow();
    }
    StartStepTimer();
}

// Also works during the slide in: the running step timer is kept and the window turns back from
// its present height.
void CSlidePopup::Hide() {
    if (m_state == kHiding || m_state == kIdle) {
        return;
    }
    if (m_displayTimer != 0) {
        killTimer(m_displayTimer);
        m_displayTimer = 0;
    }
    m_state = kHiding;
    StartStepTimer();
}

void CSlidePopup::StartStepTimer() {
    if (m_stepTimer == 0) {
        m_stepTimer = startTimer(kStepMs, Qt::PreciseTimer);
    }
}

void CSlidePopup::Place() {
    // The window is cut at the bottom edge: only the part that has slid out is shown.
    setGeometry(m_x, m_bottom - m_visible, m_size.width(), std::max(m_visible, 1));
    if (m_visible > 0 && !isVisible()) {
        show();
    }
}

void CSlidePopup::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_displayTimer) {
        Hide();
        return;
    }
    if (event->timerId() != m_stepTimer) {
        QWidget::timerEvent(event);
        return;
    }
    ++m_steps;
    if (m_state == kShowing) {
        // The last step is cut to fit: a height of 152 goes from 150 to 152. The default 150 takes
        // 30 steps, about 600 ms.
        m_visible = std::min(m_visible + kStepPixels, m_size.height());
        Place();
        if (m_visible >= m_size.height()) {
            killTimer(m_stepTimer);
            m_stepTimer = 0;
            m_state = kShown;
            m_displayTimer = startTimer(m_displayMs);
            emit shown();
        }
    } else if (m_state == kHiding) {
        m_visible = std::max(m_visible - kStepPixels, 0);
        if (m_visible <= 0) {
            killTimer(m_stepTimer);
            m_stepTimer = 0;
            m_state = kIdle;
            // Emitted before close(), which schedules the deletion of this object through
            // WA_DeleteOnClose.
            emit finished();
            close();
            return;
        }
        Place();
    }
}

void CSlidePopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Spans the full height rather than the visible part, so the colours do not shift during the
    // slide.
    QLinearGradient gradient(0, 0, 0, m_size.height());
    gradient.setColorAt(0.0, m_stops[0]);
    gradient.setColorAt(0.5, m_stops[1]);
    gradient.setColorAt(1.0, m_stops[2]);
    painter.fillRect(QRect(QPoint(0, 0), m_size), gradient);
    painter.setPen(m_stops[2].darker(150));
    painter.drawRect(QRect(QPoint(0, 0), m_size).adjusted(0, 0, -1, -1));
}

}  // namespace kelt::ui
