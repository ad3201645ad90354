#pragma once

#include <QString>
#include <QWidget>

#include "shell/widgets/frame_panes.h"

namespace kelt::shell {

// A plain stand-in for a pane: its name on a quiet background.
class CPlaceholderPane : public QWidget {
    Q_OBJECT
public:
    CPlaceholderPane(const QString& name, QWidget* parent);
    const QString& Name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

// Panes for a frame without a game session (the frame's own tests): a placeholder in every
// slot and no player details window.
class CPlaceholderPanes : public IFramePanes {
public:
    QWidget* CreateTableView(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateOperateView(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateAdvertView(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreatePlayerView(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateChatView(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateChatView2(CMainFrame& frame, QWidget* parent) override;
    QWidget* CreatePlayerDetailsWindow(CMainFrame& frame, QWidget* parent) override;
};

}  // namespace kelt::shell
