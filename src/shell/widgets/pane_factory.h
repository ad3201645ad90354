#pragma once

#include <QWidget>

namespace kelt::protocol {
class CRoster;
class CRoundStatus;
class CCardGameConnection;
class CTableSession;
}  // namespace kelt::protocol

namespace kelt::shell {
class CCardGameApp;
}

namespace kelt::ui {
class CSkinManager;
class CSkinEngine;
}  // namespace kelt::ui

namespace kelt::shell {

class CMainFrame;

// What a pane may need to build itself. None is owned; all outlive the panes.
struct PaneEnvironment {
    CCardGameApp* app = nullptr;
    protocol::CRoster* roster = nullptr;
    protocol::CRoundStatus* round = nullptr;
    protocol::CCardGameConnection* connection = nullptr;
    protocol::CTableSession* session = nullptr;
    ui::CSkinManager* skins = nullptr;
    ui::CSkinEngine* engine = nullptr;
    CMainFrame* frame = nullptr;
};

// One factory per pane. A pane whose widget implements the session's pane interface
// (protocol::ITableEvents, IChatLines, IPlayerListEvents, IAdvertView) is connected to the
// session by the application; a pane implementing ui::ISkinnedPane takes the skin on every
// switch. A factory returning null fails the frame's creation (the chat falls back to the
// second chat view). Until a pane exists, its factory makes a plain placeholder.
QWidget* CreateTableViewPane(const PaneEnvironment& env, QWidget* parent);
QWidget* CreateOperatePane(const PaneEnvironment& env, QWidget* parent);
QWidget* CreateAdvertPane(const PaneEnvironment& env, QWidget* parent);
QWidget* CreatePlayerListPane(const PaneEnvironment& env, QWidget* parent);
QWidget* CreateChatPane(const PaneEnvironment& env, QWidget* parent);
QWidget* CreateChatPane2(const PaneEnvironment& env, QWidget* parent);
// The player details window, created on first use; null while it does not exist.
QWidget* CreatePlayerDetailsWindow(const PaneEnvironment& env, QWidget* parent);

}  // namespace kelt::shell
