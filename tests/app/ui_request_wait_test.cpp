// A request from the UI thread waits with the window alive: the event loop runs, the busy
// cursor comes after 300 ms and the slow-network line after 2 s, and what was posted to the
// window meanwhile runs once the reply is there.
#include "app/ui_request_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <thread>

#include "ui/local_wait.h"

namespace kelt::app {
namespace {

bool WaitCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

TEST(UiRequestWait, ALongWaitRunsTheLoopShowsTheCursorAndSaysTheNetworkIsSlow) {
    std::vector<std::pair<bool, qint64>> slowCalls;
    QElapsedTimer clock;
    clock.start();
    CUiRequestWait wait([&](bool slow) { slowCalls.emplace_back(slow, clock.elapsed()); });

    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start(5);
    bool cursorAt100 = true;
    bool cursorAt500 = false;
    QTimer::singleShot(100, [&] { cursorAt100 = WaitCursorShown(); });
    QTimer::singleShot(500, [&] { cursorAt500 = WaitCursorShown(); });
    std::vector<std::string> order;
    QTimer::singleShot(200, [&] { ui::CLocalWait::Defer([&] { order.push_back("posted"); }); });

    last = clock.elapsed();
    const bool result = wait.Run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        return true;
    });
    order.push_back("replied");
    const qint64 took = clock.elapsed();
    QApplication::processEvents();

    EXPECT_TRUE(result);
    EXPECT_GE(took, 2300);
    EXPECT_LT(longest, 100) << "the event loop stood still while the request waited";
    EXPECT_FALSE(cursorAt100);
    EXPECT_TRUE(cursorAt500);
    EXPECT_FALSE(WaitCursorShown()) << "the cursor stayed busy";
    ASSERT_EQ(slowCalls.size(), 2u);
    EXPECT_TRUE(slowCalls[0].first);
    EXPECT_GE(slowCalls[0].second, 2000);
    EXPECT_FALSE(slowCalls[1].first);
    EXPECT_EQ(order, (std::vector<std::string>{"replied", "posted"}));
}

TEST(UiRequestWait, AQuickReplyShowsNothingAndKeepsTheResult) {
    int slowCalls = 0;
    CUiRequestWait wait([&](bool) { ++slowCalls; });
    EXPECT_FALSE(wait.Run([] { return false; }));
    EXPECT_TRUE(wait.Run([] { return true; }));
    EXPECT_FALSE(WaitCursorShown());
    EXPECT_EQ(slowCalls, 0);
    // Off the UI thread the request runs where it is.
    bool result = false;
    std::thread([&] { result = wait.Run([] { return true; }); }).join();
    EXPECT_TRUE(result);
}

}  // namespace
}  // namespace kelt::app
