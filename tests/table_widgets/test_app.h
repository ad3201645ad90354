#pragma once

#include <QApplication>
#include <memory>

// One QApplication for the whole test program, made on first use (gtest_main owns main()).
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "kelt_table_widgets_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
    return *app;
}
