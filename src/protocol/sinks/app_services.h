#pragma once

#include <cstdint>
#include <string>

namespace kelt::protocol {

class PlayerInfo;
struct ExitReport;

// What the session asks of the application and its main window. "Post" calls come back to the
// session later, from the application's event loop, as the named session operation.
class IAppServices {
public:
    virtual ~IAppServices() = default;

    virtual bool MainWindowExists() const = 0;
    // The number the hall knows the main window by (exit report, relays); 0 when none.
    virtual std::int32_t MainWindowId() const = 0;
    virtual void BringToForeground() = 0;
    virtual void PostEnterTable() = 0;    // -> CTableSession::OnEnterTable
    virtual void PostCloseRequest() = 0;  // -> CTableSession::RequestClose
    virtual void PostCloseRequestAfter(int milliseconds) = 0;
    virtual void PostCloseConfirm() = 0;  // -> CTableSession::ConfirmAndLeave
    virtual void PostLeaveNow() = 0;      // -> CTableSession::LeaveNow
    // After leaving: the platform's close of the main window, which ends the event loop.
    virtual void CloseMainWindow() = 0;
    // The hall is gone: end the event loop at once, without leaving or reporting.
    virtual void QuitNow() = 0;
    virtual void StopCommThread() = 0;

    virtual void StartPulseTimer(int seconds) = 0;       // -> CTableSession::OnPulseTimer
    virtual void StartNoticeTimer(int seconds) = 0;      // the notice downloads
    virtual void StartCloseTimer(int milliseconds) = 0;  // one-shot -> OnCloseTimer
    virtual void StartNoticeDownload() = 0;

    // The hall link.
    virtual bool HallAlive() const = 0;
    // The client is about to start itself again: no exit report goes to the hall.
    virtual bool RestartOnExit() const = 0;
    virtual void SendExitReport(const ExitReport& report) = 0;
    virtual void SendHallMessage(std::int32_t message, std::int32_t first, std::int32_t second) = 0;

    // Whether the window can wait for a server that went away and connect again in place
    // (ConnectAgain); a client that cannot ends on a lost connection, and its hall starts it
    // again when the seat is back.
    virtual bool WaitsForServer() const { return false; }
    // Opens the connection again, to the server now at host:port (seat secret and room pin
    // from the hall's files, version checked); false with the user's text otherwise.
    virtual bool ConnectAgain(const std::string& /*host*/, std::int32_t /*port*/,
                              std::string& failure) {
        failure = "无法连接游戏服务器，请稍后再试。";
        return false;
    }

    virtual void ShowPlayerDetails(const PlayerInfo& record) = 0;
    virtual void PlaySound(int soundId) = 0;
    // The "RejectKanPaiAsk" game setting.
    virtual bool RejectLookCardsAsks() const = 0;
};

}  // namespace kelt::protocol
