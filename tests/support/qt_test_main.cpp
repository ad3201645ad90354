#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need one QApplication that outlives every test and goes before the exit
// handlers run, so this main replaces GoogleTest's. Listing the tests (discovery) needs no
// display at all; without a platform set the offscreen one is used.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
