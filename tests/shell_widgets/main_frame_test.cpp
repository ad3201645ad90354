/*
 * Runs the main frame under a real Qt event loop with a fake delegate and placeholder panes, and
 * checks what the user and the session would notice. The delegate's flag plays the hall's state,
 * and its counters and lists record what the frame passed on. Much of the behaviour depends on
 * timers and posted messages, so the tests spin the loop, with qWait or a local QEventLoop, before
 * they look at the results. The last fixture adds two skin folders on disk to switch between while
 * the frame is open.
 */
#include "shell/widgets/main_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "shell/widgets/placeholder_pane.h"
#include "shell/widgets/window_message.h"
#include "ui/local_wait.h"
#include "ui/skin_engine.h"
#include "ui/skin_manager.h"
#include "ui/skin_splitter_wnd.h"
#include "ui/test_app.h"
#include "ui/wait_dialog.h"

namespace kelt::shell {
namespace {

namespace fs = std::filesystem;

class FakeDelegate : public IFrameDelegate {
public:
    bool hallAlive = true;
    int hallTicks = 0;
    int closeRequests = 0;
    int pulses = 0;
    std::vector<int> messages;
    std::vector<std::string> notices;
    NoticeSource source;

    // The answer steers the frame: false makes it end the running event loop with code 0, without
    // a call to RequestClose.
    bool OnHallWatch() override {
        ++hallTicks;
        return hallAlive;
    }
    void OnPulseTimer() override { ++pulses; }
    void OnCloseTimer() override {}
    void OnWindowMessage(CWindowMessageEvent& message) override {
        messages.push_back(message.Id());
    }
    void RequestClose() override { ++closeRequests; }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    NoticeSource GetNoticeSource() const override { return source; }
    std::string WebRoot() const override { return "http://127.0.0.1:9/"; }
};

// The width is cut down, not rounded: 1280 * 13 / 18 is 924.4 and gives 924, 800 * 13 / 18 is
// 577.8 and gives 577.
TEST(FramePaneSizes, TableColumnIsThirteenEighteenthsOfTheScreen) {
    const FramePaneSizes normal = ComputeFramePaneSizes(1280, false);
    EXPECT_EQ(normal.tableWidth, 924);
    EXPECT_EQ(normal.operateHeight, 50);
    EXPECT_EQ(normal.advertHeight, 148);
    EXPECT_EQ(normal.playerListHeight, 232);
    EXPECT_EQ(ComputeFramePaneSizes(800, true).tableWidth, 577);
    EXPECT_EQ(ComputeFramePaneSizes(800, true).playerListHeight, 136);
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }

    // Screen width, caption and wait dialog are overwritten here, so a caller's own values for
    // these are lost; other options, such as the skins, pass through. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<CMainFrame> MakeFrame(CMainFrame::Options options = {}) {
        options.screenWidth = 1280;
        options.caption = QStringLiteral("第5桌");
        options.waitDialog = &m_wait;
        auto frame = std::make_unique<CMainFrame>(m_delegate, m_panes, options);
        EXPECT_TRUE(frame->Create());
        return frame;
    }

    // These outlive the frame, which each test holds as a local and so destroys before the
    // fixture's members go.
    FakeDelegate m_delegate;
    CPlaceholderPanes m_panes;
    ui::CWaitDialog m_wait;
};

TEST_F(MainFrameTest, PanesGetTheirSizesOnA1280PixelScreen) {
    auto frame = MakeFrame();
    frame->resize(1280, 1000);
    frame->show();
    QTest::qWait(50);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("第5桌"));
    EXPECT_EQ(frame->TableView()->width(), 924);
    EXPECT_EQ(frame->OperateView()->height(), 50);
    EXPECT_EQ(frame->AdvertView()->height(), 148);
    EXPECT_EQ(frame->PlayerView()->height(), 232);
    EXPECT_GT(frame->ChatView()->height(), 100);
    EXPECT_EQ(frame->OuterSplitter()->handleWidth(), 5);
    EXPECT_EQ(frame->OuterSplitter()->DrawMode(), ui::CSkinSplitterWnd::kBitmapBars);
    EXPECT_TRUE(frame->IsTimerRunning(CMainFrame::kHallWatch));
    // The rest of a wider window goes to the right-hand column and the chat.
    frame->resize(1400, 1000);
    QTest::qWait(50);
    EXPECT_EQ(frame->TableView()->width(), 924);
    EXPECT_EQ(frame->PlayerView()->height(), 232);
}

TEST_F(MainFrameTest, HallGoneEndsTheEventLoopWithinASecond) {
    auto frame = MakeFrame();
    frame->show();
    m_delegate.hallAlive = false;
    QEventLoop loop;
    // The fallback exit code 99 tells a loop that ran out of time from one the frame ended with 0.
    QTimer::singleShot(3000, &loop, [&] { loop.exit(99); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_LT(clock.elapsed(), 2000);        // the first check after a second, with margin
    EXPECT_EQ(m_delegate.closeRequests, 0);  // no leave path runs
}

TEST_F(MainFrameTest, HallWatchAsksOnceThenWaitsForTheHallLinkToReport) {
    auto frame = MakeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_delegate.hallTicks == 1; }, 5000));
    // No timer left to wake an idle window.
    EXPECT_FALSE(frame->IsTimerRunning(CMainFrame::kHallWatch));
    // The hall link reports a hang-up: the loop ends at once, without the leave path.
    m_delegate.hallAlive = false;
    // The call is put on a zero timer so that it runs inside loop.exec(); ending a loop that has
    // not started yet would have no effect.
    QTimer::singleShot(0, frame.get(), [&] { frame->CheckHall(); });
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, [&] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
    // One check came from the timer and one from CheckHall.
    EXPECT_EQ(m_delegate.hallTicks, 2);
    EXPECT_EQ(m_delegate.closeRequests, 0);
}

TEST_F(MainFrameTest, ClosingTheWindowRunsTheLeavePathInstead) {
    auto frame = MakeFrame();
    frame->show();
    // The close is refused: the window stays visible and the delegate is asked instead. The exit
    // command takes the same path, hence the second request below.
    frame->close();
    QTest::qWait(20);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(m_delegate.closeRequests, 1);
    frame->OnCommand(CMainFrame::kExit);
    EXPECT_EQ(m_delegate.closeRequests, 2);
    // After leaving, the platform's close really closes it.
    QTimer::singleShot(0, [&] { frame->CloseForGood(); });
    QEventLoop loop;
    loop.exec();
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, MessagesTheFrameDoesNotOwnGoToTheSession) {
    auto frame = MakeFrame();
    for (int id : {WM_ENTER_TABLE, WM_GAME_CLOSE_CONFIRM, WM_GAME_LEAVE_NOW, WM_NXL_NOTIFY}) {
        PostWindowMessage(frame.get(), id);
    }
    QTest::qWait(20);
    EXPECT_EQ(m_delegate.messages, (std::vector<int>{WM_ENTER_TABLE, WM_GAME_CLOSE_CONFIRM,
                                                     WM_GAME_LEAVE_NOW, WM_NXL_NOTIFY}));
}

// While the table holds still the window keeps running its loop, but the messages that come
// meanwhile wait and are handled afterwards in order, behind those that came first.
TEST_F(MainFrameTest, MessagesDuringAHoldWaitForItsEndInOrder) {
    auto frame = MakeFrame();
    std::vector<int> seenDuringHold;
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(5);
    // The zero timer starts the hold from within the loop that qWait runs below, as a message
    // handler would.
    QTimer::singleShot(0, frame.get(), [&] {
        PostWindowMessage(frame.get(), WM_ENTER_TABLE);
        // Fires about 30 ms into the 150 ms hold, so this message arrives while the table is
        // still.
        QTimer::singleShot(30, [&] { PostWindowMessage(frame.get(), WM_GAME_ENTERED); });
        ui::CLocalWait::Hold(150);
        // Copied before control returns to the outer loop, so an empty list shows that neither
        // earlier message was handled during the hold.
        seenDuringHold = m_delegate.messages;
        PostWindowMessage(frame.get(), WM_GAME_LEAVE_NOW);
    });
    QTest::qWait(250);
    EXPECT_TRUE(seenDuringHold.empty());
    EXPECT_GE(ticks, 10) << "the loop stood still during the hold";
    EXPECT_EQ(m_delegate.messages,
              (std::vector<int>{WM_ENTER_TABLE, WM_GAME_ENTERED, WM_GAME_LEAVE_NOW}));
}

TEST_F(MainFrameTest, NoticeIntervalOfZeroStartsNoTimer) {
    auto frame = MakeFrame();
    // A Qt timer with interval 0 would fire on every pass of the loop, so zero has to mean no
    // timer at all.
    frame->StartNoticeTimer(0);
    EXPECT_FALSE(frame->IsTimerRunning(CMainFrame::kNotice));
    frame->StartNoticeTimer(300);
    EXPECT_TRUE(frame->IsTimerRunning(CMainFrame::kNotice));
    frame->StartPulseTimer(60);
    EXPECT_TRUE(frame->IsTimerRunning(CMainFrame::kPulse));
}

// Builds two skins that differ in window colour and in the splitter picture, so that a test can
// tell from the screen state which one is in effect. The process id in the folder name keeps
// parallel runs apart.
class SkinSwitchTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        m_root = fs::temp_directory_path() / ("kelt-frame-skins-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        for (const char* folder : {"skin1", "skin2"}) {
            fs::create_directories(m_root / "skins" / folder);
            // folder[4] is the digit at the end of the name, so skin1 gets the window colour 10 80
            // 10 and skin2 gets 10 10 80.
            std::ofstream(m_root / "skins" / folder / "skin.ini")
                << "[SKIN]\nName=" << folder
                << "\n[SkinEngine]\nWindow=" << (folder[4] == '1' ? "10 80 10" : "10 10 80")
                << "\n";
        }
        // Only skin2 has this picture; with skin1 the splitter bitmap stays null.
        QImage bar(5, 16, QImage::Format_RGB32);
        bar.fill(Qt::darkBlue);
        bar.save(QString::fromStdString((m_root / "skins/skin2/SplitterVerBK.png").string()));
        // The closing slash is needed because the tests join file names to this string directly.
        m_exeDir = m_root.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    std::string m_exeDir;
};

TEST_F(SkinSwitchTest, ChoosingAnotherSkinSwitchesAtRunTime) {
    // Engine and manager are declared before the frame, which gets pointers to them, so they are
    // destroyed after it.
    ui::CSkinEngine engine;
    ui::CSkinManager skins(m_exeDir, m_exeDir + "kelt.ini", &engine);
    skins.Load();
    // No kelt.ini has been written at this point, so loading settles on skin1.
    ASSERT_EQ(skins.GetPath(), m_exeDir + "skins/skin1/skin.ini");
    CMainFrame::Options options;
    options.skins = &skins;
    options.engine = &engine;
    auto frame = MakeFrame(options);
    frame->show();
    EXPECT_TRUE(frame->OuterSplitter()->VerticalBitmap().isNull());

    // The current skin: nothing happens.
    frame->OnSkinCommand(ui::CSkinManager::kFirstSkinCommand + 0);
    EXPECT_TRUE(skins.PendingPath().empty());

    // Skin commands count from kFirstSkinCommand in folder order: + 0 was skin1, + 1 is skin2. The
    // switch happens only once the loop runs, hence the wait below.
    PostWindowMessage(frame.get(), WM_SKIN_COMMAND, {}, ui::CSkinManager::kFirstSkinCommand + 1);
    const std::string skin2 = m_exeDir + "skins/skin2/skin.ini";
    EXPECT_TRUE(QTest::qWaitFor([&] { return skins.GetPath() == skin2; }, 2000));
    EXPECT_EQ(engine.Path(), skin2);
    // The choice is also stored in the ini, besides taking effect in the engine, the splitters and
    // the application palette.
    EXPECT_EQ(platform::GetPrivateProfileString("SKIN", "Path", "", m_exeDir + "kelt.ini"), skin2);
    EXPECT_FALSE(frame->OuterSplitter()->VerticalBitmap().isNull());
    EXPECT_FALSE(frame->InnerSplitter()->VerticalBitmap().isNull());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(10, 10, 80));
    engine.Drop();
}

}  // namespace
}  // namespace kelt::shell
