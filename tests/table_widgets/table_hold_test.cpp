// The table's pauses (the deal's steps, a shown hand's two seconds) keep their length and order
// without freezing the window: its event loop runs through them, while the table's own timers
// wait and then catch up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "table/widgets/table_view.h"
#include "table_widgets/table_fakes.h"
#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

// The longest time the UI thread's event loop went without running a 5 ms timer.
class CStallProbe {
public:
    CStallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
        timer_.start(5);
    }
    qint64 LongestMs() const { return longest_; }
    int Ticks() const { return ticks_; }

private:
    void Tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    int ticks_ = 0;
};

class TableHold : public testing::Test {
protected:
    void SetUp() override {
        TestApp();
        view = std::make_unique<CTableView>(requests, status, TableViewServices{});
        view->SetDealStepMs(25);
        view->SetPausesEnabled(true);
        view->resize(1024, 768);
        view->show();
        CTableModel& m = view->Model();
        m.SetIdentity(0, false);
        for (int chair = 0; chair < 5; ++chair) {
            m.FillSeat(chair, 100 + chair, "p" + std::to_string(chair));
        }
        m.OnTableEntered(false);
        QApplication::processEvents();
    }

    FakeTableRequests requests;
    FakeRoundStatus status;
    std::unique_ptr<CTableView> view;
};

TEST_F(TableHold, ADealTakesItsStepsWithTheLoopRunningAndTheClockCatchesUpAfter) {
    status.SetDeal(1, 0, 30, {3, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
    CTableModel& m = view->Model();
    std::vector<int> clockDuringDeal;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { clockDuringDeal.push_back(m.Seats().Clock().secondsLeft); });
    look.start(100);

    CStallProbe probe;
    QElapsedTimer dealt;
    dealt.start();
    m.OnGameStart();  // returns once the deal is laid out
    const qint64 dealMs = dealt.elapsed();
    look.stop();
    const qint64 longest = probe.LongestMs();

    EXPECT_GE(dealMs, 52 * 25) << "the steps kept their length";
    EXPECT_LT(dealMs, 52 * 25 + 1500);
    EXPECT_LT(longest, 100) << "the event loop stood still during the deal";
    ASSERT_FALSE(clockDuringDeal.empty());
    const int start = clockDuringDeal.front();
    // The clock is the table's: it stands while the deal runs, and then counts the seconds
    // that passed meanwhile.
    for (int seconds : clockDuringDeal) {
        EXPECT_EQ(seconds, start);
    }
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 100) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(m.Seats().Clock().secondsLeft, start - static_cast<int>(dealMs / 1000));
}

TEST_F(TableHold, AShownHandHoldsTwoSecondsWhileTheLoopRuns) {
    status.SetDeal(1, 0, 30, {3, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
    view->SetDealStepMs(0);
    view->Model().OnGameStart();
    CStallProbe probe;
    QElapsedTimer held;
    held.start();
    const std::vector<std::int32_t> cards = {7, 20, 33};
    view->Model().OnHandShown(2, cards);
    const qint64 heldMs = held.elapsed();
    EXPECT_GE(heldMs, 2000);
    EXPECT_LT(heldMs, 2600);
    EXPECT_LT(probe.LongestMs(), 100);
    EXPECT_GE(probe.Ticks(), 100);
}

}  // namespace
}  // namespace kelt::table
