#include "app/first_paint_mark.h"

#include <QEvent>
#include <QWidget>

#include "platform/startup_marks.h"

namespace kelt::app {

CFirstPaintMark::CFirstPaintMark(QWidget* watched, std::string name, std::function<bool()> ready)
    : QObject(watched), m_name(std::move(name)), m_ready(std::move(ready)) {
    watched->installEventFilter(this);
}

bool CFirstPaintMark::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !m_seen && (!m_ready || m_ready())) {
        m_seen = true;
        // The filter runs before the paint: the mark is written once the event loop is back,
        // with the painted widget on its way to the screen.
        QMetaObject::invokeMethod(
            this,
            [this, watched] {
                platform::AppendStartupMark(m_name);
                watched->removeEventFilter(this);
                deleteLater();
            },
            Qt::QueuedConnection);
    }
    return false;
}

}  // namespace kelt::app
