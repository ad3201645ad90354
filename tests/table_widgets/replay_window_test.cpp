/*
 * Drives the replay window with records from a fetch function in place of a server. Deal builds a
 * record of eight moves, FetchRecorded hands it out for the two newest deals, and the first test
 * steps, plays and switches deals with keys while checking the status line. The second test feeds
 * answers that must leave the window without a deal.
 */
#include "table/widgets/replay_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

using Answer = CReplayWindow::Answer;

// Two recorded deals; chair 2 goes out first in each.
protocol::DealCourseReply Deal(int back) {
    protocol::DealCourseReply d;
    d.dealCount = 2;
    d.back = back;
    // Counting back from the newest deal, back 0 is game 9 and back 1 is game 8, the numbers the
    // title checks expect.
    d.gameNo = 9 - back;
    d.banker = back;
    d.ownChair = 0;
    d.names = {"\xc7\xe0\xc1\xfa", "bob", "cat", "dan", "eve"};  // GBK 青龙
    d.hands = {{{0, 40, 12}, {13, 14}, {26, 27}, {39, 41}, {2, 3}}};
    // A move without cards is a pass. After chair 2 plays 26 the four others pass, so it leads 27
    // and empties its two-card hand on the eighth move.
    d.moves = {{0, {0}}, {1, {13}}, {2, {26}}, {3, {}}, {4, {}}, {0, {}}, {1, {}}, {2, {27}}};
    d.finishOrder = {2};
    // Points add up to zero, and the silver below is ten times the points.
    d.points = {-4, 2, 6, -2, -2};
    d.silver = {-40, 20, 60, -20, -20};
    return d;
}

Answer FetchRecorded(int back, protocol::DealCourseReply& out) {
    if (back > 1) {
        return Answer::NoSuchDeal;
    }
    out = Deal(back);
    return Answer::Ok;
}

TEST(ReplayWindow, StepsPlaysAndChangesDealsFromTheKeyboard) {
    TestApp();
    CReplayWindow window(FetchRecorded);
    window.resize(900, 760);
    window.show();
    window.activateWindow();
    // Activation comes from the window system with a delay, so the keys wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.ShowDeal(0));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("第 9 局")))
        << window.windowTitle().toStdString();
    // Step n is the position after n moves, so eight moves give steps 0 to 8 and step 0 shows the
    // fresh deal.
    EXPECT_EQ(window.StatusText(),
              QStringLiteral("第 0/8 步：发牌完毕，青龙 坐庄。轮到 青龙 首出"));

    QTest::keyClick(&window, Qt::Key_Right);
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(window.Replay().Step(), 2);
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("第 2/8 步：bob 出 梅花4")));
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(window.Replay().Step(), 1);
    QTest::keyClick(&window, Qt::Key_End);
    EXPECT_TRUE(window.Replay().AtEnd());
    // Takes the last label among the window's children, so a label added after the settlement
    // would break this lookup.
    const QString settlement = window.findChildren<QLabel*>().back()->text();
    EXPECT_TRUE(settlement.startsWith(QStringLiteral("上游  cat  积分 +6  银子 +60")))
        << settlement.toStdString();

    // Playing runs from the start to the end by itself.
    window.SetPlayIntervalMs(1);
    // The replay stands at step 8 here; finding it below 8 right after Space shows that playing
    // starts over.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(window.Playing());
    EXPECT_LT(window.Replay().Step(), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Playing(); }, 5000));
    EXPECT_TRUE(window.Replay().AtEnd());

    // The older deal, and nothing older than that.
    QTest::keyClick(&window, Qt::Key_PageUp);
    EXPECT_EQ(window.Back(), 1);
    EXPECT_EQ(window.Replay().Step(), 0);
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("第 8 局")));
    // A refused fetch keeps the shown deal: Back() stays 1 and just the status line changes.
    EXPECT_FALSE(window.ShowDeal(2));
    EXPECT_EQ(window.Back(), 1);
    EXPECT_EQ(window.StatusText(), QStringLiteral("没有更早的牌局了。"));
    QTest::keyClick(&window, Qt::Key_PageDown);
    EXPECT_EQ(window.Back(), 0);

    // Every control and line of the window has a name a screen reader can say.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
    }

    // Saves a picture on request, after the checks, so the extra step cannot affect them.
    if (qEnvironmentVariableIsSet("KELT_SHOT_DIR")) {
        window.StepTo(5);
        QTest::qWait(50);
        window.grab().save(qEnvironmentVariable("KELT_SHOT_DIR") + QStringLiteral("/replay.png"));
    }
}

TEST(ReplayWindow, OldServerOrBadRecordShowsNoDeal) {
    TestApp();
    struct Case {
        const char* what;
        CReplayWindow::Fetch fetch;
    };
    const Case cases[] = {
        {"old server", [](int, protocol::DealCourseReply&) { return Answer::Unsupported; }},
        {"record that does not add up",
         [](int, protocol::DealCourseReply& out) {
             out = Deal(0);
             // Code 26 is in chair 2's hand, so the fetch succeeds but the window must reject the
             // record.
             out.moves[1].cards = {26};  // chair 1 never held it
             return Answer::Ok;
         }},
    };
    for (const Case& c : cases) {
        CReplayWindow window(c.fetch);
        EXPECT_FALSE(window.ShowDeal(0)) << c.what;
        EXPECT_EQ(window.StatusText(), QStringLiteral("无法取得牌局记录。")) << c.what;
        // LastAnswer keeps what the fetch returned, so the rejected record still reads Ok although
        // ShowDeal failed.
        EXPECT_EQ(window.LastAnswer(),
                  c.what == std::string("old server") ? Answer::Unsupported : Answer::Ok);
    }
}

}  // namespace
}  // namespace kelt::table
