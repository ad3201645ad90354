#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "app/ui_request_wait.h"
#include "app/ui_trace.h"
#include "net/notify_relay.h"
#include "protocol/card_game_connection.h"
#include "protocol/client_identity.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/session_context.h"
#include "protocol/table_session.h"
#include "shell/game_app.h"
#include "shell/hall_key.h"
#include "shell/hall_link_watch.h"
#include "shell/widgets/frame_delegate.h"
#include "shell/widgets/main_frame.h"
#include "ui/skin_engine.h"
#include "ui/skin_manager.h"
#include "ui/wait_dialog.h"

namespace kelt::app {

class CGuiMessageBoxes;
class CQtHallWatchLoop;
class CGuiWaitDialog;
class CFrameAppServices;
class CPaneFactory;

// The GUI client: fills the start-up steps with the skin, the relay, the connection on a
// worker (the UI stays responsive), the main frame and its panes, and hands the frame's
// messages to the table session.
class CClientApp : public shell::CCardGameApp, public shell::IFrameDelegate {
public:
    CClientApp();
    ~CClientApp() override;

    void ExitInstance() override;
    bool IsGameRunning() const override;

    shell::CMainFrame* Frame() const { return m_frame.get(); }
    ui::CWaitDialog& WaitDialog() { return *m_wait; }
    ui::CSkinManager& Skins() { return m_skins; }
    protocol::CTableSession* Session() const { return m_session.get(); }
    net::CGameCommThread& CommThread() { return m_comm; }
    protocol::ClientIdentity& Identity() { return m_identity; }
    protocol::SessionResult& Result() { return m_result; }
    bool MainWindowExists() const { return m_frame != nullptr && !m_frameClosed; }
    void MarkFrameClosed() { m_frameClosed = true; }
    // A sound that does not stop the one playing (the message box's).
    void PlaySoundDirect(int soundId);
    // The table's server is back at host:port: a new connection for the same window.
    bool ConnectAgain(const std::string& host, std::int32_t port, std::string& failure);

    // IFrameDelegate
    bool OnHallWatch() override;
    void OnPulseTimer() override;
    void OnCloseTimer() override;
    void OnWindowMessage(shell::CWindowMessageEvent& message) override;
    void RequestClose() override;
    void ShowSettingsDialog() override;
    void ShowNotice(const std::string& text) override;
    shell::NoticeSource GetNoticeSource() const override;
    std::string WebRoot() const override;
    std::string ShortName() const override { return CGameApp::ShortName(); }

protected:
    void PlaySoundResource(int soundId, int flags) override;
    bool OpenLog() override;
    bool LoadSkin() override;
    // Lends the roster's own room record to the base class. GetNoticeSource and WebRoot read the
    // same record, so what is written through this pointer shows up there.
    protocol::RoomInfo* RoomRecord() override { return &m_roster.Room(); }
    bool ParseCommandLine(std::string_view commandLine) override;
    bool AskStartHall() override;
    bool StartCommRelay() override;
    bool OpenConnection(bool& proxyFailed, std::string& proxyHost) override;
    bool CheckVersion(std::string& failureText) override;
    bool CreateMainWindow() override;
    void SetNotifyTarget() override;
    void ShowMainWindow() override;
    void ShutDown() override;
    void ShowMessage(std::string_view text, shell::MessageIcon icon) override;
    void ShowWaitText(std::string_view text) override;
    void HideWait() override;
    void PauseForUser(int milliseconds) override;

private:
    void ConnectPanes();

    // These four come before m_connection because its constructor takes references to them;
    // members are built in this order and destroyed in reverse.
    protocol::ClientIdentity m_identity;
    protocol::CRoster m_roster;
    protocol::CRoundStatus m_round;
    protocol::SessionResult m_result;
    protocol::CCardGameConnection m_connection;
    net::CGameCommThread m_comm;
    // Declared before the session that is built on it, so the context is destroyed after the
    // session.
    std::unique_ptr<protocol::SessionContext> m_context;
    std::unique_ptr<protocol::CTableSession> m_session;

    ui::CSkinEngine m_engine;
    ui::CSkinManager m_skins;
    std::unique_ptr<ui::CWaitDialog> m_wait;
    std::unique_ptr<CGuiMessageBoxes> m_boxes;
    std::unique_ptr<CGuiWaitDialog> m_waitAdapter;
    std::unique_ptr<CUiRequestWait> m_requestWait;
    std::unique_ptr<CFrameAppServices> m_services;
    std::unique_ptr<CPaneFactory> m_panes;  // outlives the frame it builds panes for
    std::unique_ptr<shell::CMainFrame> m_frame;
    std::unique_ptr<CUiTrace> m_trace;             // after the frame it watches
    std::unique_ptr<CQtHallWatchLoop> m_hallLoop;  // outlives the watch
    std::unique_ptr<shell::CHallLinkWatch> m_hallWatch;
    bool m_frameClosed = false;
};

}  // namespace kelt::app
