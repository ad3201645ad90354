#include "shell/widgets/placeholder_pane.h"

#include <QPainter>

namespace kelt::shell {

CPlaceholderPane::CPlaceholderPane(const QString& name, QWidget* parent)
    : QWidget(parent), m_name(name) {
    setObjectName(name);
    setMinimumSize(10, 10);
}

void CPlaceholderPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_name);
}

}  // namespace kelt::shell
