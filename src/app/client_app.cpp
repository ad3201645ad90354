/*
 * Carries a client run from start-up to exit by filling in the steps of CCardGameApp and answering
 * the main frame's delegate calls. A server notification goes from m_connection to the relay
 * m_comm, through the frame's mailbox to OnWindowMessage, and from there to m_session; hall
 * deliveries reach the session through m_hallWatch. The command line must be parsed before the
 * connection opens, and CreateMainWindow must succeed before SetNotifyTarget and ShowMainWindow,
 * which use m_frame unchecked. What the session learns collects in m_result until ExitInstance
 * copies it out.
 */
#include "app/client_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "app/frame_app_services.h"
#include "app/gui_message_boxes.h"
#include "app/gui_wait_dialog.h"
#include "app/notify_payload.h"
#include "app/pane_factory.h"
#include "app/qt_hall_watch_loop.h"
#include "app/ui_trace.h"
#include "net/nxl_log.h"
#include "platform/folders.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "platform/text_utils.h"
#include "protocol/sinks/advert_view_events.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/table_events.h"
#include "shell/seat_key.h"
#include "shell/widgets/window_message.h"
#include "table/widgets/game_settings_dlg.h"
#include "table/widgets/game_sound.h"
#include "table/widgets/table_speech.h"
#include "table/widgets/table_view.h"
#include "ui/game_message_box.h"
#include "ui/plain_text.h"

namespace kelt::app {

CClientApp::CClientApp()
    : m_connection(m_identity, m_roster, m_round, m_result),
      m_skins(platform::GetExeDir(), GetGameIniPath(), &m_engine),
      m_wait(std::make_unique<ui::CWaitDialog>()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // A height of exactly 600 still counts as small, 601 does not. Without a primary screen
        // the setting is left as it was.
        SetSmallScreen(screen->geometry().height() <= 600);
    }
    // The lambda reads m_frame at each call, so it yields null now and the real parent once the
    // frame exists. The caption stays empty until ParseCommandLine replaces the object.
    m_boxes = std::make_unique<CGuiMessageBoxes>([this]() -> QWidget* { return m_frame.get(); },
                                                 QString());
    m_waitAdapter = std::make_unique<CGuiWaitDialog>(*m_wait);
    m_services = std::make_unique<CFrameAppServices>(*this);
    ui::CGameMessageBox::SetSoundPlayer([this](int id) { PlaySoundDirect(id); });
    // A request waits for its reply (up to 30 s) with the window alive; the table's status
    // line says when the network is slow.
    m_requestWait = std::make_unique<CUiRequestWait>([this](bool slow) {
        // m_panes is null until CreateMainWindow, so a slow request during the first connection
        // has no status line to write to.
        if (table::CTableView* view = m_panes ? m_panes->TableView() : nullptr) {
            view->Speech().ShowNetworkWait(slow);
        }
    });
    m_connection.SetRequestWait(m_requestWait.get());
}

CClientApp::~CClientApp() {
    // m_requestWait is declared after m_connection and so dies before it: the connection must drop
    // its pointer first.
    m_connection.SetRequestWait(nullptr);
    // The player is shared by the message boxes and captures this, so it must not outlive the
    // application object.
    ui::CGameMessageBox::SetSoundPlayer({});
    m_comm.Quit(1000);
    // The watch uses the loop and its callbacks reach the frame and the session, so it goes first,
    // then the loop, the frame and the session.
    m_hallWatch.reset();
    m_hallLoop.reset();
    m_frame.reset();
    m_session.reset();
}

void CClientApp::PlaySoundResource(int soundId, int flags) {
    table::CGameSoundPlayer::Instance().Play(soundId, flags);
}

void CClientApp::PlaySoundDirect(int soundId) {
    table::CGameSoundPlayer::Instance().PlayDirect(soundId);
}

bool CClientApp::OpenLog() {
    net::NxlLogInit("Game", 0xA001D);
    return true;
}

// Loads the skin before the wait dialog is told its path. The step reports success whatever Load
// did, so start-up goes on.
bool CClientApp::LoadSkin() {
    m_skins.Load();
    m_wait->OnSkinChanged(m_skins.GetPath());
    return true;
}

// The base class parses first, because the launch parameters read below come from it; if it
// refuses, the identity and the boxes stay as they were.
bool CClientApp::ParseCommandLine(std::string_view commandLine) {
    if (!CCardGameApp::ParseCommandLine(commandLine)) {
        return false;
    }
    const shell::LaunchParams& launch = Launch();
    FillClientIdentity(m_identity);
    // Replaces the boxes made in the constructor now that the caption is known. This has to happen
    // before ConnectPanes, which hands out a raw pointer to them.
    m_boxes = std::make_unique<CGuiMessageBoxes>([this]() -> QWidget* { return m_frame.get(); },
                                                 QString::fromStdString(launch.caption));
    return true;
}

// Runs before there is a main window, hence the null parent. Only an explicit Yes gives true.
bool CClientApp::AskStartHall() {
    return ui::ShowPlainMessageBox(nullptr, QMessageBox::Question, QString(),
                                   QString::fromUtf8(shell::kTextMustStartFromHall.data(),
                                                     shell::kTextMustStartFromHall.size()),
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool CClientApp::StartCommRelay() {
    return m_comm.Start();
}

// Prepares the proxy, codec, room pin and notify target in that order, then connects on a worker.
// When the key can't be read or the codec refuses it, proxyFailed is false and proxyHost is left
// untouched.
bool CClientApp::OpenConnection(bool& proxyFailed, std::string& proxyHost) {
    proxyFailed = false;
    m_connection.ReadProxySettings(GetHallIniPath());
    shell::SeatKey key{};
    if (!shell::ReadConnectionKey(Launch().userId, key) || !m_connection.SetupCodec(key)) {
        return false;
    }
    m_connection.SetRoomPin(shell::ReadRoomPin(Launch().userId));
    // Set before Connect, so that the relay is already in place for the first notifications.
    m_connection.SetNotifyTarget(&m_comm);
    const std::string host = ServerHost();
    const int port = ServerPort();
    bool failedProxy = false;
    // The worker writes to locals captured by reference, which holds because this call returns
    // only with the worker's result.
    const bool opened =
        RunOffUiThread([&] { return m_connection.Connect(host, port, failedProxy); });
    proxyFailed = failedProxy;
    proxyHost = m_connection.GetProxyHost();
    return opened;
}

// Repeats the start-up's connect and version check against a new address. The launch parameters
// and m_identity each hold the address, so both are changed together; they keep the new one even
// when the attempt fails.
bool CClientApp::ConnectAgain(const std::string& host, std::int32_t port, std::string& failure) {
    Launch().serverHost = host;
    Launch().serverPort = port;
    m_identity.serverHost = host;
    m_identity.serverPort = port;
    bool proxyFailed = false;
    std::string proxyHost;
    if (!OpenConnection(proxyFailed, proxyHost)) {
        // Names the proxy only when the proxy was at fault; a key or codec failure ends in the
        // general server text.
        failure = proxyFailed ? "代理服务器【" + proxyHost + "】连不上。"
                              : std::string(shell::kTextServerConnectFailed);
        return false;
    }
    if (!CheckVersion(failure)) {
        // A server of the wrong version is not kept: the link is closed again, and failure already
        // holds the text from CheckVersion.
        m_connection.Disconnect();
        return false;
    }
    return true;
}

bool CClientApp::CheckVersion(std::string& failureText) {
    protocol::CGameConnection::VersionCheck check;
    RunOffUiThread([&] {
        check = m_connection.CheckVersion();
        return check.matches;
    });
    // check was filled on the worker and is read here after it has finished. On a mismatch the
    // required version goes to the application state and the text to the caller; on a match
    // failureText is untouched.
    if (!check.matches) {
        SetRequiredVersion(check.requiredMajor, check.requiredMinor);
        failureText = check.text;
    }
    return check.matches;
}

// Builds from the inside out: context, session, pane factory, frame. Each is given references or
// raw pointers to the ones before it, so the order can't be changed.
bool CClientApp::CreateMainWindow() {
    m_context = std::make_unique<protocol::SessionContext>(
        protocol::SessionContext{m_identity, m_roster, m_round, m_result, m_connection, {}, true});
    // The local game's hall says so in the environment of the windows it starts.
    m_context->localGame = qgetenv("KELT_LOCAL_GAME") == "1";
    // Both flags need the exact value 1: an unset variable, an empty one or "true" gives false.
    m_context->afterLostServer = qgetenv("KELT_AFTER_LOST_SERVER") == "1";
    // The hall link deciphers the deliveries itself, so the session keeps no copy of the key.
    m_session = std::make_unique<protocol::CTableSession>(*m_context, protocol::ByteView{});

    PaneEnvironment env;
    env.app = this;
    env.roster = &m_roster;
    env.round = &m_round;
    env.connection = &m_connection;
    env.session = m_session.get();
    env.skins = &m_skins;
    env.engine = &m_engine;
    m_panes = std::make_unique<CPaneFactory>(env);
    shell::CMainFrame::Options options;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        options.screenWidth = screen->geometry().width();
    }
    options.smallScreen = IsSmallScreen();
    options.caption = QString::fromStdString(Caption());
    options.waitDialog = m_wait.get();
    options.skins = &m_skins;
    options.engine = &m_engine;
    options.roster = &m_roster;
    m_frame = std::make_unique<shell::CMainFrame>(*this, *m_panes, options);
    if (!m_frame->Create()) {
        // Drops the half-made frame, so that Frame() is null and MainWindowExists() false for
        // later callers.
        m_frame.reset();
        return false;
    }
    ConnectPanes();
    return true;
}

// Runs after the frame's Create and fills the context's panes, which IsGameRunning and ShowNotice
// read as well. The pointers are borrowed; this object keeps owning the boxes, the wait adapter
// and the services.
void CClientApp::ConnectPanes() {
    protocol::SessionPanes& panes = m_context->panes;
    m_panes->FillSessionPanes(panes);
    m_panes->SetFocusOrder();
    panes.boxes = m_boxes.get();
    panes.wait = m_waitAdapter.get();
    panes.app = m_services.get();
}

void CClientApp::SetNotifyTarget() {
    const shell::FrameMailboxPtr mailbox = m_frame->Mailbox();
    // The mailbox is captured by value, not the frame, so a notification arriving late never
    // touches a deleted window.
    m_comm.SetTarget([mailbox](net::NxlNotificationPtr notification) {
        // Freed here when the window is gone.
        mailbox->Post(shell::WM_NXL_NOTIFY,
                      std::make_unique<NotifyPayload>(std::move(notification)));
    });
    // The hall's hang-up, seen by a read or a failed send, is what the hall watch waits for:
    // no timer has to ask.
    m_trace = CUiTrace::FromEnvironment(m_frame.get());
    // The watch keeps to this loop, so the loop is made first and released last.
    m_hallLoop = std::make_unique<CQtHallWatchLoop>(m_frame.get());
    m_hallWatch = std::make_unique<shell::CHallLinkWatch>(HallLink(), *m_hallLoop);
    shell::CMainFrame* frame = m_frame.get();
    m_hallWatch->Start(
        [this](std::uint32_t type, std::vector<std::uint8_t>& plain) {
            // The link has deciphered the delivery with the hall key already.
            if (m_session) {
                m_session->OnHallDeliveryDeciphered(static_cast<std::int32_t>(type), plain);
            }
        },
        [frame] { frame->CheckHall(); });
}

void CClientApp::ShowMainWindow() {
    // Changing a window flag in Qt hides a visible widget, so this comes before showMaximized.
    m_frame->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Without a window manager (a bare X server) maximising does nothing: take the work area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_frame->setGeometry(screen->availableGeometry());
    }
    m_frame->showMaximized();
    m_frame->update();
    m_frame->raise();
    m_frame->activateWindow();
    m_frame->setWindowTitle(QString::fromStdString(Caption()));
}

void CClientApp::ExitInstance() {
    // What the session learnt goes back to the application state first.
    SetWasPlaying(m_result.wasPlaying != 0);
    // Zero in both parts means the session learnt no version. If CheckVersion stored 3.2 and
    // m_result holds 0.0, 3.2 stays; a result of 0.5 does replace it.
    if (m_result.requiredMajor != 0 || m_result.requiredMinor != 0) {
        SetRequiredVersion(m_result.requiredMajor, m_result.requiredMinor);
    }
    Launch().tableNo = m_identity.tableNo;
    Launch().chairNo = m_identity.chairNo;
    CCardGameApp::ExitInstance();
}

// Stops the hall watch first, so no delivery arrives during the rest. The destructor resets it
// again, which does nothing on an empty pointer.
void CClientApp::ShutDown() {
    m_hallWatch.reset();
    m_skins.Unload();
    net::NxlLogExit();
    m_comm.Quit(1000);
}

bool CClientApp::IsGameRunning() const {
    return m_context && m_context->panes.table && m_context->panes.table->IsGameRunning();
}

// Usable before the frame exists: the parent is then null and the box stands alone.
void CClientApp::ShowMessage(std::string_view text, shell::MessageIcon icon) {
    const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString title = QString::fromStdString(Caption());
    switch (icon) {
        case shell::MessageIcon::Error:
            ui::ShowPlainMessageBox(m_frame.get(), QMessageBox::Critical, title, body);
            break;
        case shell::MessageIcon::Warning:
            ui::ShowPlainMessageBox(m_frame.get(), QMessageBox::Warning, title, body);
            break;
        case shell::MessageIcon::Information:
            ui::ShowPlainMessageBox(m_frame.get(), QMessageBox::Information, title, body);
            break;
    }
}

void CClientApp::ShowWaitText(std::string_view text) {
    m_wait->ShowText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), 0);
    // Lets the text paint although the caller is about to keep the UI thread busy. Clicks and keys
    // stay queued instead of reaching a half-started client.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CClientApp::HideWait() {
    m_wait->HideDialog();
}

// Blocks the caller but not the event loop, so timers and posted messages are still handled during
// the pause. At 3000 ms a coarse timer could fire at about 2850.
void CClientApp::PauseForUser(int milliseconds) {
    // The user reads the text while the UI keeps painting. A precise timer: a coarse one may
    // end a pause of seconds 5 % early.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Before there is a session, the answer is simply whether the hall's window is alive.
bool CClientApp::OnHallWatch() {
    if (m_session) {
        return m_session->OnHallWatch();
    }
    return IsHallWindowAlive();
}

void CClientApp::OnPulseTimer() {
    if (m_session) {
        m_session->OnPulseTimer();
    }
}

void CClientApp::OnCloseTimer() {
    if (m_session) {
        m_session->OnCloseTimer();
    }
}

void CClientApp::OnWindowMessage(shell::CWindowMessageEvent& message) {
    if (!m_session) {
        return;
    }
    switch (message.Id()) {
        case shell::WM_NXL_NOTIFY: {
            // Taking the payload makes this block its owner, and it is freed at the end of the
            // case. A missing payload or one of another type fails the cast and is ignored.
            const std::unique_ptr<shell::MessagePayload> payload = message.TakePayload();
            if (auto* notify = dynamic_cast<NotifyPayload*>(payload.get());
                notify != nullptr && notify->notification) {
                if (m_trace) {
                    m_trace->Handled(*notify->notification);
                }
                m_session->OnNotify(*notify->notification);
            }
            break;
        }
        case shell::WM_ROSTER_READY:
            m_session->OnRosterReady();
            break;
        case shell::WM_ENTER_TABLE:
            m_session->OnEnterTable();
            break;
        case shell::WM_GAME_ENTERED:
            m_session->OnGameEntered();
            break;
        case shell::WM_GAME_CLOSE_CONFIRM:
            m_session->ConfirmAndLeave();
            break;
        case shell::WM_GAME_LEAVE_NOW:
            m_session->LeaveNow();
            break;
        default:
            break;
    }
}

// The session decides how to leave when there is one; without it nothing needs asking and the
// frame closes at once.
void CClientApp::RequestClose() {
    if (m_session) {
        m_session->RequestClose();
    } else if (m_frame) {
        m_frame->CloseForGood();
    }
}

void CClientApp::ShowSettingsDialog() {
    if (m_frame) {
        table::OnGameSettings(m_frame.get(), *this, m_panes->TableView());
    }
}

void CClientApp::ShowNotice(const std::string& text) {
    if (m_context && m_context->panes.chat) {
        m_context->panes.chat->ShowNotice(text);
    }
}

shell::NoticeSource CClientApp::GetNoticeSource() const {
    shell::NoticeSource source;
    // The room record holds GBK text, while the frame's side works in UTF-8.
    source.host = platform::GbkToUtf8(m_roster.Room().NoticeHost());
    source.roomNumber = m_roster.Room().RoomNumber();
    source.gameId = GameId();
    return source;
}

// The platform ini wins over the room's address, which needs converting from GBK. A non-empty root
// ends in one added slash if it had none, "a/b" becoming "a/b/"; an empty root stays empty and
// does not turn into "/".
std::string CClientApp::WebRoot() const {
    std::string root =
        platform::GetPrivateProfileString("SYSTEM", "WebRoot", "", GetPlatformIniPath(), 1024);
    if (root.empty()) {
        root = platform::GbkToUtf8(m_roster.Room().WebBase());
    }
    if (!root.empty() && root.back() != '/') {
        root += '/';
    }
    return root;
}

}  // namespace kelt::app
