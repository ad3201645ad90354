#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/widgets/frame_delegate.h"
#include "shell/widgets/frame_layout.h"
#include "shell/widgets/frame_mailbox.h"
#include "shell/widgets/frame_panes.h"
#include "shell/widgets/notice_download.h"

namespace kelt::protocol {
class PlayerInfo;
class CRoster;
}  // namespace kelt::protocol

namespace kelt::ui {
class CSkinManager;
class CSkinEngine;
class CSkinSplitterWnd;
class CWaitDialog;
class CIconButton;
}  // namespace kelt::ui

namespace kelt::shell {

// The game's main window: the table view beside a column of operate panel, advert, player
// list and chat, in two skinned splitters; an empty dialog bar across the top holding the skin
// button; the timers (1 the first hall watch, 2 notices, 3 close, 4 skin switch, 5 pulse); notices
// and web pages on threads of their own; the skin menu and the switch at run time.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    enum TimerId { kHallWatch = 1, kNotice = 2, kClose = 3, kSkinSwitch = 4, kPulse = 5 };
    enum Command { kRulesPage = 1001, kSettings = 1002, kNothing = 1003, kExit = 1004 };

    struct Options {
        int screenWidth = 1280;
        bool smallScreen = false;
        QString caption;
        // None is owned; each may be null.
        ui::CWaitDialog* waitDialog = nullptr;
        ui::CSkinManager* skins = nullptr;
        ui::CSkinEngine* engine = nullptr;
        const protocol::CRoster* roster = nullptr;  // names the player a watcher watches
        // The program web pages are handed to; unset: the desktop's (FindBrowserOpener).
        std::optional<std::string> browserOpener;
    };

    // The panes come from `panes`, which outlives the frame.
    CMainFrame(IFrameDelegate& delegate, IFramePanes& panes, Options options);
    ~CMainFrame() override;

    // Creates the dialog bar, the splitters and the panes; false when a pane fails.
    bool Create();
    void ApplySkin();

    void StartPulseTimer(int seconds);
    void StartNoticeTimer(int seconds);
    void StartCloseTimer(int milliseconds);
    void StopTimer(TimerId id);
    bool IsTimerRunning(TimerId id) const { return m_timers[id] != 0; }
    void StartNoticeDownload();
    // The hall watch: asks the delegate whether the hall is still there and ends the program
    // at once when it is not. The frame asks once, a second after Create (a hall link that
    // never came up or went before anyone listened); after that the application calls it when
    // the hall link reports a hang-up, so an idle window is never woken to ask.
    void CheckHall();
    void OpenUrl(const std::string& address);
    void OnCommand(int id);

    // The skin menu request: the button's rectangle bottom, measured from the frame's top.
    void OnSkinMenu(int rectBottom);
    void OnSkinCommand(int id);

    // WM_SHOW_PLAYER_CARD: fills the details window from the record (a watcher's record
    // gets the name of the player he watches) and shows it beside the player list.
    void ShowPlayerCard(const protocol::PlayerInfo& record);
    // The player details window, made on its first use and kept; null while none exists.
    QWidget* PlayerDetailsWindow();
    // Places and shows the player details window next to the player list.
    void ShowPlayerDetails(QWidget* details);

    // The platform's close after leaving: the window closes and the event loop ends.
    void CloseForGood();
    // Ends the event loop at once (the hall is gone).
    void QuitNow();

    QWidget* TableView() const { return m_table; }
    QWidget* OperateView() const { return m_operate; }
    QWidget* AdvertView() const { return m_advert; }
    QWidget* PlayerView() const { return m_players; }
    QWidget* ChatView() const { return m_chat; }  // null when the second chat view is used
    QWidget* ChatPane() const { return m_chatPane; }
    QWidget* DialogBar() const { return m_dialogBar; }
    ui::CSkinSplitterWnd* OuterSplitter() const { return m_outer; }
    ui::CSkinSplitterWnd* InnerSplitter() const { return m_inner; }
    const FramePaneSizes& PaneSizes() const { return m_sizes; }
    FrameMailboxPtr Mailbox() const { return m_mailbox; }
    std::size_t NoticeJobCount() const { return m_noticeJobs.size(); }
    // Web pages: how many were refused before any opener saw them, how many openers came back,
    // and the last text the wait dialog was given.
    int BrowserRefusals() const { return m_browserRefusals; }
    int BrowserJobsDone() const { return m_browserJobsDone; }
    const QString& LastWaitText() const { return m_lastWaitText; }

protected:
    // While the UI thread waits (a pause of the table, a request), window messages wait too
    // and are handled afterwards in order.
    void customEvent(QEvent* event) override;
    void HandleWindowMessage(CWindowMessageEvent& message);
    void HandleTimer(int qtId);
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void StartTimer(TimerId id, int milliseconds);
    void ApplyPaneSizes();
    void OnNoticeDownloaded(std::unique_ptr<NoticeJob> job);
    void ShowWaitText(const QString& text, int seconds);
    void SwitchSkin();

    IFrameDelegate& m_delegate;
    IFramePanes& m_panes;
    Options m_options;
    FramePaneSizes m_sizes;
    FrameMailboxPtr m_mailbox;

    QWidget* m_dialogBar = nullptr;
    ui::CIconButton* m_skinButton = nullptr;
    ui::CSkinSplitterWnd* m_outer = nullptr;
    ui::CSkinSplitterWnd* m_inner = nullptr;
    QWidget* m_table = nullptr;
    QWidget* m_operate = nullptr;
    QWidget* m_advert = nullptr;
    QWidget* m_players = nullptr;
    QWidget* m_chat = nullptr;
    QWidget* m_chatPane = nullptr;
    QPointer<QWidget> m_details;

    std::array<int, 6> m_timers{};   // Qt timer ids by frame timer number
    std::set<int> m_deferredTimers;  // Qt timer ids that fired while the UI thread waited
    std::vector<std::unique_ptr<NoticeJob>> m_noticeJobs;
    std::string m_lastNotice;  // a notice downloaded again unchanged is not shown again
    bool m_closeAllowed = false;
    bool m_sizesApplied = false;
    bool m_wasMaximized = true;
    int m_browserRefusals = 0;
    int m_browserJobsDone = 0;
    QString m_lastWaitText;
};

}  // namespace kelt::shell
