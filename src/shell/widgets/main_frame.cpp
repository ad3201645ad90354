/*
 * Builds the main window and steers what reaches it: timers, messages posted by worker threads,
 * commands and close requests. Create has to follow the constructor, since it makes the bar, the
 * splitters and the panes. Downloads and web pages run as jobs on other threads, which answer
 * through the shared mailbox; the answer arrives in customEvent and goes on to
 * HandleWindowMessage. While CLocalWait is busy, timers and messages are put off and run later
 * through the same handlers. Questions about the table go to the delegate, and the two ways out of
 * the program both set m_closeAllowed.
 */
#include "shell/widgets/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QStringDecoder>
#include <QTimerEvent>
#include <filesystem>

#include "platform/folders.h"
#include "platform/gbk.h"
#include "platform/text_utils.h"
#include "protocol/records/player_info.h"
#include "protocol/roster.h"
#include "shell/widgets/dialog_bar.h"
#include "shell/widgets/open_url.h"
#include "shell/widgets/player_details.h"
#include "shell/widgets/window_message.h"
#include "ui/clear_placement.h"
#include "ui/local_wait.h"
#include "ui/skin_engine.h"
#include "ui/skin_manager.h"
#include "ui/skin_splitter_wnd.h"
#include "ui/skinned_pane.h"
#include "ui/wait_dialog.h"

namespace kelt::shell {

namespace {

constexpr int kOpenUrlWaitSeconds = 20;
constexpr int kOpenUrlNoticeSeconds = 5;
constexpr std::size_t kBrowserAddressMax = 1023;

// A null pane or one without ISkinnedPane fails the cast and is passed over, so callers need not
// check.
void ApplySkinTo(QWidget* pane) {
    if (auto* skinned = dynamic_cast<ui::ISkinnedPane*>(pane)) {
        skinned->ApplySkin();
    }
}

}  // namespace

// The sizes are computed from m_options and not from the parameter, which has been moved from by
// then; this needs m_options declared before m_sizes.
CMainFrame::CMainFrame(IFrameDelegate& delegate, IFramePanes& panes, Options options)
    : m_delegate(delegate),
      m_panes(panes),
      m_options(std::move(options)),
      m_sizes(ComputeFramePaneSizes(m_options.screenWidth, m_options.smallScreen)),
      m_mailbox(std::make_shared<CFrameMailbox>(this)) {
    // The title is the caption alone.
    setWindowTitle(m_options.caption);
}

CMainFrame::~CMainFrame() {
    // Worker threads share the mailbox and may outlive the frame. Once detached, it refuses their
    // results instead of posting to a dead window.
    m_mailbox->Detach();
    for (TimerId id : {kHallWatch, kNotice, kClose, kSkinSwitch, kPulse}) {
        StopTimer(id);
    }
}

// On false the frame is left half built, with what was made so far still owned through Qt's
// parents; the skin and the pane sizes have not been applied then.
bool CMainFrame::Create() {
    if (m_options.engine != nullptr) {
        m_options.engine->AttachFrame(this, 128);
    }
    // One-shot: later checks come from the hall link's hang-up.
    StartTimer(kHallWatch, 1000);

    auto* bar = new CDialogBar(m_options.engine, this);
    m_dialogBar = bar;
    m_skinButton = bar->SkinButton();
    connect(bar, &CDialogBar::skinMenuRequested, this, [this](const QRect& button) {
        // bottomLeft() is the last pixel row inside the button, hence the + 1 below. With that row
        // at 22 in the frame and a title bar of 30 pixels, OnSkinMenu gets 22 + 1 + 30 = 53.
        const QPoint bottom = m_dialogBar->mapTo(this, button.bottomLeft());
        // Measured from the frame window's top edge, title bar included.
        OnSkinMenu(bottom.y() + 1 + (geometry().top() - frameGeometry().top()));
    });
    setMenuWidget(bar);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    m_outer = new ui::CSkinSplitterWnd(Qt::Horizontal, this);
    m_table = m_panes.CreateTableView(*this, m_outer);
    if (m_table == nullptr) {
        return false;
    }
    m_inner = new ui::CSkinSplitterWnd(Qt::Vertical, m_outer);
    m_outer->addWidget(m_table);
    m_outer->addWidget(m_inner);
    m_operate = m_panes.CreateOperateView(*this, m_inner);
    m_advert = m_panes.CreateAdvertView(*this, m_inner);
    m_players = m_panes.CreatePlayerView(*this, m_inner);
    m_chat = m_panes.CreateChatView(*this, m_inner);
    // m_chat stays null when the second chat view steps in; m_chatPane is the one in use either
    // way.
    m_chatPane = m_chat;
    if (m_chatPane == nullptr) {
        m_chatPane = m_panes.CreateChatView2(*this, m_inner);
    }
    if (m_operate == nullptr || m_advert == nullptr || m_players == nullptr ||
        m_chatPane == nullptr) {
        return false;
    }
    // The order sets the rows from 0 to 3, which the stretch factors and ApplyPaneSizes count on:
    // operate, advert, player list, chat.
    for (QWidget* pane : {m_operate, m_advert, m_players, m_chatPane}) {
        m_inner->addWidget(pane);
    }
    // Extra width goes to the right column and, by the factors below, extra height to the chat
    // alone.
    m_outer->setStretchFactor(0, 0);
    m_outer->setStretchFactor(1, 1);
    for (int row = 0; row < 3; ++row) {
        m_inner->setStretchFactor(row, 0);
    }
    m_inner->setStretchFactor(3, 1);
    setCentralWidget(m_outer);
    ApplyPaneSizes();
    ApplySkin();
    return true;
}

// For a screen 1280 wide the table gets 1280 * 13 / 18 = 924, and an outer splitter of 1280 leaves
// 356 for the column. With the large player list the fixed rows take 50 + 148 + 232 = 430, so a
// column 700 high gives the chat 270. The + 1 in both maxima keeps the last part at one pixel or
// more, because QSplitter collapses a part of size 0.
void CMainFrame::ApplyPaneSizes() {
    if (m_outer == nullptr) {
        return;
    }
    const int total = std::max(m_outer->width(), m_sizes.tableWidth + 1);
    m_outer->setSizes({m_sizes.tableWidth, total - m_sizes.tableWidth});
    const int column = std::max(m_inner->height(), m_sizes.operateHeight + m_sizes.advertHeight +
                                                       m_sizes.playerListHeight + 1);
    m_inner->setSizes(
        {m_sizes.operateHeight, m_sizes.advertHeight, m_sizes.playerListHeight,
         column - m_sizes.operateHeight - m_sizes.advertHeight - m_sizes.playerListHeight});
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The column widths hold from the first real layout on; later the user may drag them.
    if (!m_sizesApplied && m_outer != nullptr) {
        m_sizesApplied = true;
        ApplyPaneSizes();
    }
    // The window has no menu.
    if (QMenuBar* bar = findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The search finds a menu bar without making one, as menuBar() would.
        bar->hide();
    }
}

void CMainFrame::ApplySkin() {
    // Without an engine both pictures stay null and the splitters are given empty ones.
    QPixmap vertical;
    QPixmap horizontal;
    if (m_options.engine != nullptr) {
        vertical = m_options.engine->GetBitmapRes(QStringLiteral("SplitterVerBK"));
        horizontal = m_options.engine->GetBitmapRes(QStringLiteral("SplitterHorBK"));
    }
    // The splitters are null until Create has made them, and this method is public.
    for (ui::CSkinSplitterWnd* splitter : {m_outer, m_inner}) {
        if (splitter != nullptr) {
            splitter->SetDrawMode(ui::CSkinSplitterWnd::kBitmapBars);
            splitter->SetBarBitmaps(vertical, horizontal);
        }
    }
    if (auto* bar = dynamic_cast<CDialogBar*>(m_dialogBar)) {
        bar->ApplySkin();
    }
    ApplySkinTo(m_table);
    ApplySkinTo(m_operate);
    ApplySkinTo(m_advert);
    ApplySkinTo(m_players);
    ApplySkinTo(m_chatPane);
}

// Stopping first keeps one Qt timer per number at most; a second start begins the period anew.
void CMainFrame::StartTimer(TimerId id, int milliseconds) {
    StopTimer(id);
    m_timers[id] = startTimer(milliseconds);
}

void CMainFrame::StopTimer(TimerId id) {
    // 0 marks a timer that is not running, which IsTimerRunning also reads.
    if (m_timers[id] != 0) {
        killTimer(m_timers[id]);
        m_timers[id] = 0;
    }
}

void CMainFrame::StartPulseTimer(int seconds) {
    StartTimer(kPulse, seconds * 1000);
}

void CMainFrame::StartNoticeTimer(int seconds) {
    // A period of 0 or less would fire without pause: no periodic download then.
    if (seconds <= 0) {
        StopTimer(kNotice);
        return;
    }
    StartTimer(kNotice, seconds * 1000);
}

void CMainFrame::StartCloseTimer(int milliseconds) {
    StartTimer(kClose, milliseconds);
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    const int qtId = event->timerId();
    if (ui::CLocalWait::Busy()) {
        // Once, however often it fires meanwhile, as a timer behind a busy thread does.
        if (m_deferredTimers.insert(qtId).second) {
            ui::CLocalWait::Defer([frame = QPointer<CMainFrame>(this), qtId] {
                // The frame may be gone when the wait ends, hence the guarded pointer. The mark is
                // erased before handling so that the same timer can be put off again in a later
                // wait.
                if (frame && frame->m_deferredTimers.erase(qtId) != 0) {
                    frame->HandleTimer(qtId);
                }
            });
        }
        return;
    }
    HandleTimer(qtId);
}

void CMainFrame::HandleTimer(int qtId) {
    // Stopped timers hold 0 in m_timers, so an id of 0 would match the first stopped one.
    if (qtId == 0) {
        return;
    }
    // Qt timers repeat, so the one-shot ones are stopped here; notices and the pulse keep running.
    // A put-off timer that was stopped meanwhile matches no entry and falls through to the last
    // branch.
    if (qtId == m_timers[kHallWatch]) {
        StopTimer(kHallWatch);
        CheckHall();
    } else if (qtId == m_timers[kNotice]) {
        StartNoticeDownload();
    } else if (qtId == m_timers[kClose]) {
        // Stopped before the call, so a close timer the delegate starts from inside it survives.
        StopTimer(kClose);
        m_delegate.OnCloseTimer();
    } else if (qtId == m_timers[kSkinSwitch]) {
        StopTimer(kSkinSwitch);
        SwitchSkin();
    } else if (qtId == m_timers[kPulse]) {
        m_delegate.OnPulseTimer();
    } else {
        // A fresh event is made because a put-off timer no longer has its original.
        QTimerEvent event(qtId);
        QMainWindow::timerEvent(&event);
    }
}

void CMainFrame::CheckHall() {
    if (!m_delegate.OnHallWatch()) {
        QuitNow();
    }
}

void CMainFrame::StartNoticeDownload() {
    const NoticeSource source = m_delegate.GetNoticeSource();
    auto job = std::make_unique<NoticeJob>();
    job->host = source.host;
    job->path = "/notify/game/" + std::to_string(source.gameId) + ".txt";
    // Room 3 and game 12 fetch "/notify/game/12.txt" into "3_12.txt" in the temp folder, so rooms
    // do not overwrite each other's notice.
    job->localFile = platform::GetTempDir() + std::to_string(source.roomNumber) + "_" +
                     std::to_string(source.gameId) + ".txt";
    StartNoticeThread(std::move(job), m_mailbox);
}

void CMainFrame::OnNoticeDownloaded(std::unique_ptr<NoticeJob> job) {
    if (job->success) {
        QFile file(QString::fromStdString(job->localFile));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(kMaxNoticeBytes);
            file.close();
            // The file is only a carrier between the threads and goes away even when its text
            // cannot be decoded or is a repeat.
            file.remove();
            std::string text;
            if (DecodeNoticeBody(bytes, text) && text != m_lastNotice) {
                m_lastNotice = text;
                m_delegate.ShowNotice(text);
            }
        }
    }
    // Failed jobs are kept too, so NoticeJobCount counts each job that came back.
    m_noticeJobs.push_back(std::move(job));
}

void CMainFrame::OpenUrl(const std::string& address) {
    std::string checked;
    // The address is cut to 1023 bytes before the check, so the text that was checked is the text
    // that is opened.
    const BrowserTarget target =
        CheckBrowserAddress(platform::CutUtf8(address, kBrowserAddressMax), checked);
    if (target == BrowserTarget::kPlatformScheme) {
        return;  // the platform's own addresses are never handed to the desktop
    }
    if (target == BrowserTarget::kRefused) {
        ++m_browserRefusals;
        ShowWaitText(QStringLiteral("不能打开这个地址"), kOpenUrlNoticeSeconds);
        return;
    }
    // This cursor stays until WM_BROWSER_DONE takes it off again; the two must remain paired, as
    // Qt stacks override cursors.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowWaitText(QString::fromStdString("正在打开" + platform::CutUtf8(checked, 32) + "..."),
                 kOpenUrlWaitSeconds);
    auto job = std::make_unique<BrowserJob>();
    job->address = checked;
    job->opener = m_options.browserOpener ? *m_options.browserOpener : FindBrowserOpener();
    StartBrowserThread(std::move(job), m_mailbox);
}

void CMainFrame::ShowWaitText(const QString& text, int seconds) {
    // Recorded even when there is no dialog to show it.
    m_lastWaitText = text;
    if (m_options.waitDialog != nullptr) {
        m_options.waitDialog->ShowText(text, seconds);
    }
}

void CMainFrame::OnCommand(int id) {
    switch (id) {
        case kRulesPage:
            OpenUrl(m_delegate.WebRoot() + "rules/" + m_delegate.ShortName() + ".html");
            break;
        case kSettings:
            m_delegate.ShowSettingsDialog();
            break;
        case kExit:
            m_delegate.RequestClose();
            break;
        default:
            break;
    }
}

void CMainFrame::OnSkinMenu(int rectBottom) {
    if (m_options.skins == nullptr) {
        return;
    }
    const QRect frame = frameGeometry();
    int screenWidth = m_options.screenWidth;
    if (QScreen* screen = this->screen()) {
        screenWidth = screen->geometry().width();
    }
    // QRect::right() is the last column inside: a frame at 100 and 800 wide has right() 899, which
    // puts the menu at 900, or at the screen width if that is less.
    const int x = std::min(screenWidth, frame.right() + 1);
    const int y = frame.top() + rectBottom;
    const int id = m_options.skins->ShowMenu(x, y, m_dialogBar);
    if (id > 0) {
        // Posted and not called, so the command runs from the event loop after this method has
        // returned. An id of 0 or less means nothing to do.
        PostWindowMessage(this, WM_SKIN_COMMAND, {}, id);
    }
}

void CMainFrame::OnSkinCommand(int id) {
    if (m_options.skins == nullptr) {
        return;
    }
    // OpenUrl adds a wait cursor of its own; the restore at the end takes off one of the two and
    // the other lasts until the browser job is done.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (id == ui::CSkinManager::kMoreSkinsCommand) {
        OpenUrl(m_delegate.WebRoot() + "skin/" + m_delegate.ShortName() + "/");
    } else if (id >= ui::CSkinManager::kFirstSkinCommand &&
               id < ui::CSkinManager::kFirstSkinCommand + ui::CSkinManager::kMaxSkinCommands) {
        const std::string path = m_options.skins->SkinPathOfCommand(id);
        std::error_code error;
        // The error_code form keeps a bad path from throwing. Choosing the skin already in use
        // does nothing.
        if (!path.empty() && std::filesystem::is_regular_file(path, error) &&
            !ui::SamePathIgnoringCase(path, m_options.skins->GetPath())) {
            // Has to be read before showMinimized, since SwitchSkin uses it to bring the window
            // back as it was.
            m_wasMaximized = isMaximized();
            showMinimized();
            m_options.skins->SetPendingPath(path);
            // The timer returns to the event loop first, so the minimizing can take effect before
            // the switch starts.
            StartTimer(kSkinSwitch, 1);
        }
    }
    QApplication::restoreOverrideCursor();
}

// Uses the skin manager unchecked: the timer that leads here is started only by OnSkinCommand,
// after its null test.
void CMainFrame::SwitchSkin() {
    const std::string path = m_options.skins->PendingPath();
    m_options.skins->SetPath(path);
    if (m_options.waitDialog != nullptr) {
        m_options.waitDialog->OnSkinChanged(path);
    }
    if (m_options.engine != nullptr) {
        m_options.engine->Switch(path, 1);
    }
    // Must come after the engine's switch, because it fetches the splitter pictures from the
    // engine.
    ApplySkin();
    if (m_wasMaximized) {
        if (QScreen* screen = this->screen()) {
            setGeometry(screen->availableGeometry());
        }
        showMaximized();
    } else {
        showNormal();
    }
    // Every pane lays itself out again.
    QResizeEvent resize(size(), size());
    // Sent by hand because the size is unchanged and Qt might raise no resize event of its own.
    QApplication::sendEvent(this, &resize);
    update();
}

void CMainFrame::ShowPlayerCard(const protocol::PlayerInfo& record) {
    protocol::PlayerInfo card = record;
    if (card.WatcherFlag() != 0 && m_options.roster != nullptr) {
        // A watcher carries the chair number of the player he watches, so the chair leads to the
        // name.
        card.SetWatchedName(m_options.roster->GetChairName(card.ChairNo()));
    }
    QWidget* details = PlayerDetailsWindow();
    if (auto* window = dynamic_cast<IPlayerDetailsWindow*>(details)) {
        window->Fill(card);
    }
    ShowPlayerDetails(details);
}

// The pointer turns null by itself when the window is destroyed, and the next call then makes a
// new one. A null result is not remembered, so each call tries again.
QWidget* CMainFrame::PlayerDetailsWindow() {
    if (m_details.isNull()) {
        m_details = m_panes.CreatePlayerDetailsWindow(*this, this);
    }
    return m_details.data();
}

void CMainFrame::ShowPlayerDetails(QWidget* details) {
    if (details == nullptr || m_players == nullptr || m_table == nullptr) {
        return;
    }
    const QPoint playersLeft = m_players->mapToGlobal(QPoint(0, 0));
    const QPoint tableTop = m_table->mapToGlobal(QPoint(0, 0));
    // Leaves a gap of 5 pixels to the left of the player list, level with the table's top: a list
    // at x 1000 and a window 300 wide give 695.
    QPoint topLeft(playersLeft.x() - 5 - details->frameGeometry().width(), tableTop.y());
    if (const auto* table = dynamic_cast<const ui::IKeepVisibleAreas*>(m_table)) {
        // The classic place, unless the window would hide a seat's clock there.
        topLeft = ui::PlaceClearOf(QRect(topLeft, details->frameGeometry().size()),
                                   table->KeepVisibleAreas(), frameGeometry());
    }
    // The position is in screen coordinates, but move() on a child widget takes those of its
    // parent.
    details->move(details->isWindow() ? topLeft : mapFromGlobal(topLeft));
    details->update();
    details->show();
    details->raise();
}

void CMainFrame::customEvent(QEvent* event) {
    if (event->type() != CWindowMessageEvent::EventType()) {
        QMainWindow::customEvent(event);
        return;
    }
    auto* message = static_cast<CWindowMessageEvent*>(event);
    if (ui::CLocalWait::Busy()) {
        // Qt deletes a posted event once this handler returns, so its content, payload included,
        // moves to a copy that lives until the wait is over.
        auto held = std::make_shared<CWindowMessageEvent>(message->Id(), message->TakePayload(),
                                                          message->WParam(), message->LParam());
        ui::CLocalWait::Defer([frame = QPointer<CMainFrame>(this), held] {
            if (frame) {
                frame->HandleWindowMessage(*held);
            }
        });
        return;
    }
    HandleWindowMessage(*message);
}

void CMainFrame::HandleWindowMessage(CWindowMessageEvent& event) {
    CWindowMessageEvent* message = &event;
    switch (message->Id()) {
        case WM_NOTIFY_DOWNLOADED: {
            std::unique_ptr<MessagePayload> payload = message->TakePayload();
            if (auto* job = dynamic_cast<NoticeJob*>(payload.get())) {
                // Let go only after the cast has succeeded; a payload of another type stays with
                // its pointer and is freed.
                payload.release();
                OnNoticeDownloaded(std::unique_ptr<NoticeJob>(job));
            }
            break;
        }
        case WM_BROWSER_DONE: {
            const std::unique_ptr<MessagePayload> job = message->TakePayload();  // freed here
            // Takes off the cursor OpenUrl set, whatever the payload turns out to be.
            QApplication::restoreOverrideCursor();
            const auto* done = dynamic_cast<const BrowserJob*>(job.get());
            if (done != nullptr && done->noOpener) {
                ShowWaitText(QStringLiteral("没有可以打开网页的程序（xdg-open）"),
                             kOpenUrlNoticeSeconds);
            } else if (m_options.waitDialog != nullptr) {
                m_options.waitDialog->HideDialog();
            }
            ++m_browserJobsDone;
            break;
        }
        case WM_SKIN_MENU:
            OnSkinMenu(static_cast<int>(message->WParam()));
            break;
        case WM_SKIN_COMMAND:
            OnSkinCommand(static_cast<int>(message->WParam()));
            break;
        case WM_SHOW_PLAYER_CARD:
            // The payload stays with the message, as ShowPlayerCard works on its own copy of the
            // record.
            if (auto* card = dynamic_cast<PlayerCardPayload*>(message->Payload())) {
                ShowPlayerCard(card->record);
            }
            break;
        case WM_KELT_CLOSE_REQUEST:
            m_delegate.RequestClose();
            break;
        default:
            // The payload has not been taken, so the delegate receives the message whole.
            m_delegate.OnWindowMessage(*message);
            break;
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // The close request runs the leave path outside of the close event (it may ask the user).
    event->ignore();
    // Comes back as RequestClose on the delegate; the window itself closes only once
    // m_closeAllowed is set.
    PostWindowMessage(this, WM_KELT_CLOSE_REQUEST);
}

void CMainFrame::CloseForGood() {
    // Has to be set before close(), or closeEvent would refuse and post another close request.
    m_closeAllowed = true;
    for (TimerId id : {kHallWatch, kNotice, kClose, kSkinSwitch, kPulse}) {
        StopTimer(id);
    }
    close();
    QCoreApplication::exit(0);
}

// Ends the loop without closing the window first or asking the delegate; a close event that still
// arrives is accepted.
void CMainFrame::QuitNow() {
    m_closeAllowed = true;
    StopTimer(kHallWatch);
    QCoreApplication::exit(0);
}

}  // namespace kelt::shell
