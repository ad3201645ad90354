// What comes while the UI thread waits runs afterwards in the order it came; a call among them
// that waits again holds the rest back, and one that opens an event loop of its own (a dialog)
// lets the rest run inside it, as window messages do.
#include "ui/local_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ui/test_app.h"

namespace kelt::ui {
namespace {

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(LocalWait, WhatComesDuringAWaitRunsAfterItInOrder) {
    test::TestApp();
    std::vector<std::string> order;
    QTimer::singleShot(10, [&] { CLocalWait::Defer([&] { order.push_back("first"); }); });
    QTimer::singleShot(20, [&] {
        CLocalWait::Defer([&] {
            order.push_back("second waits");
            QTimer::singleShot(10, [&] { CLocalWait::Defer([&] { order.push_back("late"); }); });
            CLocalWait::Hold(50);
            order.push_back("second done");
        });
    });
    QTimer::singleShot(30, [&] { CLocalWait::Defer([&] { order.push_back("third"); }); });
    CLocalWait::Hold(60);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(CLocalWait::Busy());
    Settle();
    EXPECT_EQ(order,
              (std::vector<std::string>{"first", "second waits", "second done", "third", "late"}));
    EXPECT_FALSE(CLocalWait::Busy());
    CLocalWait::Defer([&] { order.push_back("now"); });
    EXPECT_EQ(order.back(), "now") << "nothing waits: it runs at once";
}

TEST(LocalWait, ADialogOpenedByADeferredCallLetsTheRestRunInsideIt) {
    test::TestApp();
    std::vector<std::string> order;
    QTimer::singleShot(10, [&] {
        CLocalWait::Defer([&] {
            QEventLoop dialog;
            QTimer::singleShot(50, &dialog, &QEventLoop::quit);
            dialog.exec();
            order.push_back("dialog closed");
        });
        CLocalWait::Defer([&] { order.push_back("behind the dialog"); });
    });
    CLocalWait::Hold(30);
    Settle();
    QTest::qWait(80);
    EXPECT_EQ(order, (std::vector<std::string>{"behind the dialog", "dialog closed"}));
}

TEST(LocalWait, FinishEndsAWaitFromAnotherThread) {
    test::TestApp();
    CLocalWait wait;
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wait.Finish();
    });
    QElapsedTimer waited;
    waited.start();
    wait.Run(5000);
    finisher.join();
    EXPECT_LT(waited.elapsed(), 2000);
}

}  // namespace
}  // namespace kelt::ui
