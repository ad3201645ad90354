#include <gtest/gtest.h>

#include <QApplication>

// Widget tests need one QApplication that lives through every test, so this main replaces
// GoogleTest's. Without a platform set (test discovery) the offscreen one is used.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
