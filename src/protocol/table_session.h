#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/nxl_notification.h"
#include "protocol/hall_delivery.h"
#include "protocol/notify_handler.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/session_context.h"

namespace kelt::protocol {

// The client's life at its table, as the main window drives it: the hall's deliveries, the
// roster-ready / enter / entered steps, the pulse, notification dispatch with the stale check,
// the loss of the connection, and the three ways of leaving. UI thread only; Qt-free, so the
// GUI and the computer player share it.
class CTableSession {
public:
    // hallKey: the 16-byte hall key (a setting; copied, never logged); may be empty when the
    // hall link deciphers the deliveries itself.
    CTableSession(SessionContext& context, ByteView hallKey);
    ~CTableSession();
    CTableSession(const CTableSession&) = delete;
    CTableSession& operator=(const CTableSession&) = delete;

    CCardGameNotifyHandler& Handler() { return *handler_; }
    SessionContext& Context() { return ctx_; }

    // The hall watch: ends the program at once when the hall is gone. Returns false then.
    bool OnHallWatch();
    // A delivery from the hall (data still enciphered with the hall key). Unknown types are
    // ignored, and everything when the session has no hall key.
    void OnHallDelivery(std::int32_t type, ByteView data);
    // The same for a link that has deciphered the data already (shell's CHallLinkClient).
    void OnHallDeliveryDeciphered(std::int32_t type, ByteView plain);

    void OnRosterReady();
    void OnEnterTable();
    void OnGameEntered();
    void OnPulseTimer();
    void OnCloseTimer();

    // WM_NXL_NOTIFY: drops notifications of an earlier connection; ids 1 and 2 are the loss
    // of the connection, every other id goes to the handler.
    void OnNotify(const net::NxlNotification& notification);
    void OnConnectionLost();

    // The user closes the window (or the exit button).
    void RequestClose();
    // WM_GAME_CLOSE_CONFIRM and the framework's close.
    void ConfirmAndLeave();
    // WM_GAME_LEAVE_NOW.
    void LeaveNow();
    // The exit report, unless restarting or the hall is gone. window: the main window's id,
    // 0 when start-up failed.
    void SendExitReport(std::int32_t window);
    ExitReport MakeExitReport(std::int32_t window) const;

    // The ready button's request; on success the seat is marked and the ready line written.
    bool StartGame(std::string& errorText);

private:
    void OnRosterDelivery(ByteView plain);
    void OnWatcherArrived(ByteView plain);
    void OnHallPlayerLeft(ByteView plain);
    void OnShowPlayer(ByteView plain);
    void OnHallServerState(ByteView plain);
    // The hall says the table's server went away and brings the seat back when it returns:
    // the window stays, says so on the table, and counts no deal.
    void WaitForServer();
    // The server came back at host:port: connects again; the hall's roster then enters the
    // seat as at the start.
    void ConnectAgain(const std::string& host, std::int32_t port);
    bool IsSeated() const { return !ctx_.identity.IsWatcher(); }
    bool ConfirmLeaveWhilePlaying();
    void FinishLeaving();

    SessionContext& ctx_;
    Bytes hallKey_;
    std::unique_ptr<CCardGameNotifyHandler> handler_;
    // The server is gone: no exit request, no forced-exit warning, only leaving is left.
    bool connectionLost_ = false;
    // The hall waits for the table's server with this window (see WaitForServer).
    bool serverAway_ = false;
};

}  // namespace kelt::protocol
