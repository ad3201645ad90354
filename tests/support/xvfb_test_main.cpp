#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "xvfb_display.h"

namespace kelt::test {
namespace {
std::string missingReason = "the tests are only being listed";
}
const std::string& XvfbMissingReason() {
    return missingReason;
}
}  // namespace kelt::test

// The main of widget tests that need a real X server: the program starts an Xvfb of its own
// and runs Qt's xcb platform on it. Without Xvfb the tests run offscreen and skip themselves
// with XvfbMissingReason(). Listing the tests needs no display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    kelt::test::CXvfbDisplay display;
    std::string why;
    if (display.Start(&why)) {
        kelt::test::missingReason.clear();
        ::setenv("DISPLAY", display.Name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        std::fprintf(stderr, "Xvfb display %s\n", display.Name().c_str());
    } else {
        kelt::test::missingReason = why;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
