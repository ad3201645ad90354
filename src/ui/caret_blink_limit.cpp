/*
 * Sets the application-wide caret flash time to 0 when no key, click, focus or input method event
 * has come for a given time, and restores it at the next one. The constructor remembers the
 * current period and watches events through qApp, so the object must be destroyed before the
 * application is.
 */
#include "ui/caret_blink_limit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace kelt::ui {

CCaretBlinkLimit::CCaretBlinkLimit(int blinkForMs, QObject* parent)
    : QObject(parent), m_flashTime(QGuiApplication::styleHints()->cursorFlashTime()) {
    m_stop.setSingleShot(true);
    m_stop.setInterval(blinkForMs);
    connect(&m_stop, &QTimer::timeout, this, [this] { Blink(false); });
    m_stop.start();
    qApp->installEventFilter(this);
}

CCaretBlinkLimit::~CCaretBlinkLimit() {
    qApp->removeEventFilter(this);
    Blink(true);
}

void CCaretBlinkLimit::Blink(bool on) {
    const int period = on ? m_flashTime : 0;
    if (QGuiApplication::styleHints()->cursorFlashTime() != period) {
        QGuiApplication::styleHints()->setCursorFlashTime(period);
    }
}

bool CCaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
        case QEvent::InputMethod:
            Blink(true);
            // Starting a running timer begins its interval anew, so the default 10000 ms count
            // from the latest such event.
            m_stop.start();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kelt::ui
