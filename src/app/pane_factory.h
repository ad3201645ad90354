#pragma once

#include <QPointer>

#include "shell/widgets/frame_panes.h"

namespace kelt::protocol {
class CRoster;
class CRoundStatus;
class CCardGameConnection;
class CTableSession;
struct SessionPanes;
}  // namespace kelt::protocol

namespace kelt::shell {
class CCardGameApp;
}

namespace kelt::ui {
class CSkinManager;
class CSkinEngine;
}  // namespace kelt::ui

namespace kelt::chat {
class CChatView;
}

namespace kelt::panels {
class COperateView;
class CPlayerView;
class CPlayerDetailsDlg;
}  // namespace kelt::panels

namespace kelt::web {
class CAdvertView2;
}

namespace kelt::table {
class CTableView;
}

namespace kelt::app {

class CTableViewPane;

// What the panes are built from. None is owned; all outlive the panes.
struct PaneEnvironment {
    shell::CCardGameApp* app = nullptr;
    protocol::CRoster* roster = nullptr;
    protocol::CRoundStatus* round = nullptr;
    protocol::CCardGameConnection* connection = nullptr;
    protocol::CTableSession* session = nullptr;
    ui::CSkinManager* skins = nullptr;
    ui::CSkinEngine* engine = nullptr;
};

// The client's panes: builds each one for the frame, keeps a typed pointer to it and hands
// the session the panes it talks to.
class CPaneFactory : public shell::IFramePanes {
public:
    explicit CPaneFactory(const PaneEnvironment& env) : m_env(env) {}

    QWidget* CreateTableView(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateOperateView(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateAdvertView(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreatePlayerView(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateChatView(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreateChatView2(shell::CMainFrame& frame, QWidget* parent) override;
    QWidget* CreatePlayerDetailsWindow(shell::CMainFrame& frame, QWidget* parent) override;

    // The table, chat, player list and advert slots of the session.
    void FillSessionPanes(protocol::SessionPanes& panes) const;
    // The keyboard's focus order across the panes, in the order the window shows them.
    void SetFocusOrder() const;
    // The table view; null before the frame made it or after it is gone.
    table::CTableView* TableView() const;

private:
    // The score board follows the table: scores from a restored status, a refresh per deal.
    void ConnectScoreBoard();

    PaneEnvironment m_env;
    QPointer<CTableViewPane> m_table;
    QPointer<panels::COperateView> m_operate;
    QPointer<web::CAdvertView2> m_advert;
    QPointer<panels::CPlayerView> m_players;
    QPointer<chat::CChatView> m_chat;
};

}  // namespace kelt::app
