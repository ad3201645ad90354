#pragma once

#include <QApplication>
#include <QTest>

namespace kelt::test {

// The QApplication of a widget test program, made by qt_test_main.cpp before the tests run.
inline QApplication& TestApp() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace kelt::test
