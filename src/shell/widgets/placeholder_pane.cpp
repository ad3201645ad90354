/*
 * Draws a simple labelled box from the widget's palette and fills the frame's pane slots with such
 * boxes. Nothing here touches the frame argument, so these panes work without a game session
 * behind them.
 */
#include "shell/widgets/placeholder_pane.h"

#include <QPainter>

namespace kelt::shell {

CPlaceholderPane::CPlaceholderPane(const QString& name, QWidget* parent)
    : QWidget(parent), m_name(name) {
    setObjectName(name);
    // Keeps a layout from squeezing the pane to nothing, since it has no content to give it a
    // size.
    setMinimumSize(10, 10);
}

void CPlaceholderPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height. For a 100 by
    // 50 pane the rectangle becomes 99 by 49, which keeps the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_name);
}

}  // namespace kelt::shell

namespace kelt::shell {

QWidget* CPlaceholderPanes::CreateTableView(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("牌桌"), parent);
}

QWidget* CPlaceholderPanes::CreateOperateView(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("操作"), parent);
}

QWidget* CPlaceholderPanes::CreateAdvertView(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("广告"), parent);
}

QWidget* CPlaceholderPanes::CreatePlayerView(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("玩家列表"), parent);
}

QWidget* CPlaceholderPanes::CreateChatView(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("聊天"), parent);
}

// Carries the same object name as the first chat pane, so a lookup by name cannot tell them apart.
QWidget* CPlaceholderPanes::CreateChatView2(CMainFrame&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("聊天"), parent);
}

QWidget* CPlaceholderPanes::CreatePlayerDetailsWindow(CMainFrame&, QWidget*) {
    return nullptr;
}

}  // namespace kelt::shell
