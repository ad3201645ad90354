#include "ui/local_wait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <deque>
#include <utility>

namespace kelt::ui {

namespace {

// UI thread only.
int depth = 0;
std::deque<std::function<void()>> deferred;
bool drainPosted = false;

void PostDrain();

void Drain() {
    drainPosted = false;
    while (depth == 0 && !deferred.empty()) {
        std::function<void()> fn = std::move(deferred.front());
        deferred.pop_front();
        // Should fn open a dialog, what is left goes on in the dialog's own loop, as window
        // messages always did; a wait that fn starts holds it back until it ends.
        PostDrain();
        fn();
    }
}

void PostDrain() {
    if (!drainPosted && !deferred.empty() && QCoreApplication::instance() != nullptr) {
        drainPosted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Drain(); }, Qt::QueuedConnection);
    }
}

}  // namespace

CLocalWait::CLocalWait() {
    ++depth;
}

CLocalWait::~CLocalWait() {
    if (--depth == 0) {
        // Not from inside the caller's stack: it goes on with the table first.
        PostDrain();
    }
}

void CLocalWait::Run(int ms) {
    if (finished_.load()) {
        return;
    }
    QTimer timer;
    if (ms >= 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop_, &QEventLoop::quit);
        timer.start(ms);
    }
    loop_.exec(QEventLoop::ExcludeUserInputEvents);
}

void CLocalWait::Finish() {
    finished_.store(true);
    QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
}

void CLocalWait::Hold(int ms) {
    CLocalWait wait;
    wait.Run(ms);
}

bool CLocalWait::Busy() {
    return depth > 0 || !deferred.empty();
}

void CLocalWait::Defer(std::function<void()> fn) {
    if (!Busy()) {
        fn();
        return;
    }
    deferred.push_back(std::move(fn));
    if (depth == 0) {
        PostDrain();
    }
}

}  // namespace kelt::ui
