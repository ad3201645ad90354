#pragma once

#include <QApplication>

// The test program's QApplication, made by its main() (test_main.cpp) so that it ends before
// static destruction.
inline QApplication& TestApp() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}
