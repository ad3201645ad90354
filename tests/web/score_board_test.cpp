#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include "protocol/records/notifications.h"
#include "ui/custom_tab_ctrl.h"
#include "web/advert_view2.h"
#include "webfilter/score_rows.h"

namespace kelt::web {
namespace {

TEST(ScoreRows, FormatsAndSkipsEmptyChairs) {
    const std::array<std::string, 5> names = {"a", "", "c", "d", ""};
    const auto rows =
        webfilter::BuildScoreRows([&](int chair) { return names[static_cast<std::size_t>(chair)]; },
                                  {-30, 1, 0, 45, 2}, {0, 1, 45, -7, 3});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].chair, 0);
    EXPECT_EQ(rows[0].last, "-30");
    EXPECT_EQ(rows[0].total, " 0");
    EXPECT_EQ(rows[1].chair, 2);
    EXPECT_EQ(rows[1].total, " 45");
    EXPECT_EQ(rows[2].chair, 3);
    EXPECT_EQ(rows[2].last, " 45");
    EXPECT_EQ(rows[2].total, "-7");
}

class ScoreBoardTest : public testing::Test {
protected:
    void SetUp() override {
        AdvertViewConfig config;
        config.withBrowser = false;
        CAdvertView2::Services services;
        services.chairName = [](int chair) {
            return chair == 1 ? std::string() : "p" + std::to_string(chair);
        };
        services.cursorPos = [this] { return cursor_; };
        view_ = std::make_unique<CAdvertView2>(std::move(config), std::move(services));
        view_->resize(300, 148);
        view_->show();
        view_->OnGameEntered(std::nullopt);
    }

    QPoint OverList() const { return view_->ScoreList()->mapToGlobal(QPoint(20, 20)); }

    std::unique_ptr<CAdvertView2> view_;
    // Starts far outside the view, so the mouse is on neither the list nor a tab until a test puts
    // it there.
    QPoint cursor_{-1000, -1000};
};

TEST_F(ScoreBoardTest, ResultFillsTheBoardInChairOrder) {
    protocol::GameResultNote result;
    result.boardLast = {5, 0, 5, 5, 0};  // the deal before: replaced
    result.boardTotal = {0, 0, 0, 25, 0};
    // These become the last column and are added to the old totals: chair 3 goes from 25 to 45,
    // and sits in row 2 because chair 1 has none.
    result.pointsChange = {10, 0, -30, 20, 0};
    view_->ApplyGameResult(result);
    QTreeWidget* list = view_->ScoreList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 4);  // chair 1 is empty
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("p2"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("-30"));
    EXPECT_EQ(list->topLevelItem(2)->text(2), QStringLiteral(" 45"));
    EXPECT_EQ(list->topLevelItem(3)->text(1), QStringLiteral(" 0"));
}

TEST_F(ScoreBoardTest, BoardGivesWayFiveSecondsAfterTheMouseLeaves) {
    view_->Tabs()->SetCurSel(1);
    view_->SyncWithTab();
    EXPECT_TRUE(view_->ScoreList()->isVisible());
    EXPECT_TRUE(view_->BoardArmed());
    EXPECT_TRUE(view_->FallbackRunning());
    // The mouse rests on the list: the board stays.
    cursor_ = OverList();
    // Called by hand, so the test need not sit out the delay. The timer must still run afterwards,
    // or nothing would notice the mouse leaving later.
    view_->OnFallbackTimer();
    EXPECT_EQ(view_->Tabs()->GetCurSel(), 1);
    EXPECT_TRUE(view_->FallbackRunning());
    // The mouse on the board's tab keeps it too.
    cursor_ = view_->Tabs()->mapToGlobal(QPoint(90, 10));
    view_->OnFallbackTimer();
    EXPECT_EQ(view_->Tabs()->GetCurSel(), 1);
    // Elsewhere: back to the page.
    cursor_ = view_->mapToGlobal(QPoint(10, 10));
    view_->OnFallbackTimer();
    EXPECT_EQ(view_->Tabs()->GetCurSel(), 0);
    EXPECT_FALSE(view_->ScoreList()->isVisible());
    EXPECT_FALSE(view_->BoardArmed());
    EXPECT_FALSE(view_->FallbackRunning());
}

// A room without web pages (a lobby's room) has no page to show: the board takes the pane
// and stays, where the page area used to stay blank.
TEST_F(ScoreBoardTest, RoomWithoutAPageShowsTheBoardForGood) {
    view_->OnGameEntered(std::string());
    EXPECT_TRUE(view_->ShowsBoardForGood());
    EXPECT_EQ(view_->Tabs()->GetCurSel(), 1);
    EXPECT_TRUE(view_->ScoreList()->isVisible());
    cursor_ = view_->mapToGlobal(QPoint(10, 10));
    view_->OnFallbackTimer();
    view_->Tabs()->SetCurSel(0);
    view_->SyncWithTab();
    EXPECT_TRUE(view_->ScoreList()->isVisible()) << "the board gives way to nothing";
    EXPECT_FALSE(view_->FallbackRunning());
}

TEST_F(ScoreBoardTest, RealTimersRunTheFallBack) {
    view_->SetFallbackMs(100);
    view_->Tabs()->SetCurSel(1);
    // The tab change shows the board and arms the fall-back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->ScoreList()->isVisible(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->Tabs()->GetCurSel() == 0; }, 2000));
}

// Counts the timer events that reach one widget or its children.
class TimerEventCounter : public QObject {
public:
    explicit TimerEventCounter(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~TimerEventCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            // Climbs from the receiver to the top, so a timer in a child at any depth counts, and
            // the break counts each event once.
            for (QObject* o = watched; o != nullptr; o = o->parent()) {
                if (o == root_) {
                    ++count;
                    break;
                }
            }
        }
        // Lets the event go on to its receiver; returning true would swallow it and change what is
        // being measured.
        return false;
    }

private:
    QWidget* root_;
};

// Nothing changes at an idle table, so nothing in the board wakes: the shown child follows
// tab changes, and no timer polls for them.
TEST_F(ScoreBoardTest, IdleBoardSetsNoTimerGoing) {
    // Far longer than the waits below, so the fall-back cannot fire, add to the count and hide the
    // list.
    view_->SetFallbackMs(60000);
    view_->Tabs()->SetCurSel(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->ScoreList()->isVisible(); }, 2000));
    QTest::qWait(100);  // the list's own layout settles
    TimerEventCounter counter(view_.get());
    QTest::qWait(300);
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(view_->ScoreList()->isVisible());
}

TEST_F(ScoreBoardTest, EverySizeChangeRebuildsTheList) {
    // Turns null when the list is destroyed, where a plain pointer would dangle and a new list
    // might even reuse its address.
    QPointer<QTreeWidget> before = view_->ScoreList();
    view_->resize(320, 148);
    QTest::qWait(20);
    EXPECT_TRUE(before.isNull());
    EXPECT_NE(view_->ScoreList(), nullptr);
}

}  // namespace
}  // namespace kelt::web
