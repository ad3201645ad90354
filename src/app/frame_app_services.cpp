/*
 * Gives the table session its view of the application: each call is passed on to CClientApp or to
 * its main frame. The frame is looked up anew every time, so window calls made before it exists do
 * nothing, except that QuitNow then ends the event loop. The Post methods queue a message, and the
 * enter, confirm and leave ones come back through CClientApp::OnWindowMessage into the session.
 */
#include "app/frame_app_services.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/client_app.h"
#include "protocol/hall_delivery.h"
#include "shell/widgets/player_details.h"
#include "shell/widgets/window_message.h"

namespace kelt::app {

bool CFrameAppServices::MainWindowExists() const {
    return m_app.MainWindowExists();
}

// Tests MainWindowExists and not Frame(), since a frame marked closed may still be there; its
// number is then reported as 0.
std::int32_t CFrameAppServices::MainWindowId() const {
    return m_app.MainWindowExists() ? m_app.MainWindowNumber() : 0;
}

void CFrameAppServices::BringToForeground() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        frame->raise();
        frame->activateWindow();
    }
}

// Posted, not called, so the session finishes its current step before OnEnterTable runs.
void CFrameAppServices::PostEnterTable() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        shell::PostWindowMessage(frame, shell::WM_ENTER_TABLE);
    }
}

void CFrameAppServices::PostCloseRequest() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        shell::PostWindowMessage(frame, shell::WM_KELT_CLOSE_REQUEST);
    }
}

void CFrameAppServices::PostCloseRequestAfter(int milliseconds) {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        // The UI keeps running while the text is read; then the close request follows.
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, frame, [frame] {
            shell::PostWindowMessage(frame, shell::WM_KELT_CLOSE_REQUEST);
        });
    }
}

void CFrameAppServices::PostCloseConfirm() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        shell::PostWindowMessage(frame, shell::WM_GAME_CLOSE_CONFIRM);
    }
}

void CFrameAppServices::PostLeaveNow() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        shell::PostWindowMessage(frame, shell::WM_GAME_LEAVE_NOW);
    }
}

void CFrameAppServices::CloseMainWindow() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        // Marked before closing, so that whatever runs during CloseForGood already sees
        // MainWindowExists() as false.
        m_app.MarkFrameClosed();
        frame->CloseForGood();
    }
}

void CFrameAppServices::QuitNow() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        m_app.MarkFrameClosed();
        frame->QuitNow();
    } else {
        // With no frame to do the quitting, the event loop is ended directly.
        QCoreApplication::exit(0);
    }
}

bool CFrameAppServices::ConnectAgain(const std::string& host, std::int32_t port,
                                     std::string& failure) {
    return m_app.ConnectAgain(host, port, failure);
}

void CFrameAppServices::StopCommThread() {
    m_app.CommThread().Quit(1000);
}

void CFrameAppServices::StartPulseTimer(int seconds) {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        frame->StartPulseTimer(seconds);
    }
}

void CFrameAppServices::StartNoticeTimer(int seconds) {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        frame->StartNoticeTimer(seconds);
    }
}

void CFrameAppServices::StartCloseTimer(int milliseconds) {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        frame->StartCloseTimer(milliseconds);
    }
}

void CFrameAppServices::StartNoticeDownload() {
    if (shell::CMainFrame* frame = m_app.Frame()) {
        frame->StartNoticeDownload();
    }
}

bool CFrameAppServices::HallAlive() const {
    return m_app.IsHallWindowAlive();
}

bool CFrameAppServices::RestartOnExit() const {
    return m_app.RestartOnExit();
}

void CFrameAppServices::SendExitReport(const protocol::ExitReport& report) {
    const auto bytes = report.Encode();
    // The playing flag travels beside the encoded report, with any non-zero value becoming true.
    m_app.HallLink().SendExitReport(report.wasPlaying != 0, bytes);
}

void CFrameAppServices::SendHallMessage(std::int32_t message, std::int32_t first,
                                        std::int32_t second) {
    // The cast keeps the bits, so a negative message number arrives as a large unsigned one: -1
    // becomes 4294967295.
    m_app.PostToHall(static_cast<std::uint32_t>(message), first, second);
}

void CFrameAppServices::ShowPlayerDetails(const protocol::PlayerInfo& record) {
    // The session has put the watched player's name in already.
    if (shell::CMainFrame* frame = m_app.Frame()) {
        QWidget* details = frame->PlayerDetailsWindow();
        // Filled before it is shown, so old data never appears. A widget without this interface is
        // still passed to the frame, only unfilled.
        if (auto* window = dynamic_cast<shell::IPlayerDetailsWindow*>(details)) {
            window->Fill(record);
        }
        frame->ShowPlayerDetails(details);
    }
}

void CFrameAppServices::PlaySound(int soundId) {
    m_app.PlayGameSound(soundId, 1);
}

bool CFrameAppServices::RejectLookCardsAsks() const {
    return m_app.Settings().rejectKanPaiAsk != 0;
}

}  // namespace kelt::app
