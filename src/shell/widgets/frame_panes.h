#pragma once

class QWidget;

namespace kelt::shell {

class CMainFrame;

// Builds the frame's panes; the frame lays them out and owns them through Qt's parents.
// A pane implementing ui::ISkinnedPane takes the skin on every switch. A null table, operate,
// advert or player list pane fails the frame's creation; a null chat view makes the frame
// take the second chat view instead.
class IFramePanes {
public:
    virtual ~IFramePanes() = default;
    virtual QWidget* CreateTableView(CMainFrame& frame, QWidget* parent) = 0;
    virtual QWidget* CreateOperateView(CMainFrame& frame, QWidget* parent) = 0;
    virtual QWidget* CreateAdvertView(CMainFrame& frame, QWidget* parent) = 0;
    virtual QWidget* CreatePlayerView(CMainFrame& frame, QWidget* parent) = 0;
    virtual QWidget* CreateChatView(CMainFrame& frame, QWidget* parent) = 0;
    virtual QWidget* CreateChatView2(CMainFrame& frame, QWidget* parent) = 0;
    // The player details window, made on its first use (it implements IPlayerDetailsWindow);
    // null when there is none.
    virtual QWidget* CreatePlayerDetailsWindow(CMainFrame& frame, QWidget* parent) = 0;
};

}  // namespace kelt::shell
