/*
 * Lets the session reach the application through the protocol::IAppServices interface, so that the
 * protocol layer needs no knowledge of the application class. The adapter has no state of its own
 * beyond a reference to the application object.
 */
#pragma once

#include "protocol/sinks/app_services.h"

namespace kelt::app {

// A forward declaration is enough while this header only binds a reference; an inline method that
// used m_app would need the full class.
class CClientApp;

// What the session asks of the application and its main window, carried out on the frame,
// its timers and the hall link.
class CFrameAppServices : public protocol::IAppServices {
public:
    explicit CFrameAppServices(CClientApp& app) : m_app(app) {}

    bool MainWindowExists() const override;
    std::int32_t MainWindowId() const override;
    void BringToForeground() override;
    void PostEnterTable() override;
    void PostCloseRequest() override;
    void PostCloseRequestAfter(int milliseconds) override;
    void PostCloseConfirm() override;
    void PostLeaveNow() override;
    void CloseMainWindow() override;
    void QuitNow() override;
    void StopCommThread() override;
    void StartPulseTimer(int seconds) override;
    void StartNoticeTimer(int seconds) override;
    void StartCloseTimer(int milliseconds) override;
    void StartNoticeDownload() override;
    bool HallAlive() const override;
    bool RestartOnExit() const override;
    void SendExitReport(const protocol::ExitReport& report) override;
    void SendHallMessage(std::int32_t message, std::int32_t first, std::int32_t second) override;
    // A fixed answer, independent of the application's state.
    bool WaitsForServer() const override { return true; }
    bool ConnectAgain(const std::string& host, std::int32_t port, std::string& failure) override;
    void ShowPlayerDetails(const protocol::PlayerInfo& record) override;
    void PlaySound(int soundId) override;
    bool RejectLookCardsAsks() const override;

private:
    // Not owned: the application object must outlive this adapter.
    CClientApp& m_app;
};

}  // namespace kelt::app
