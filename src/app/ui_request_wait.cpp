#include "app/ui_request_wait.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/local_wait.h"

namespace kelt::app {

namespace {

// Most replies on a local network come within this: the UI thread then never starts its loop.
constexpr auto kQuickReply = std::chrono::milliseconds(3);

struct SharedCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool result = false;
};

}  // namespace

bool CUiRequestWait::Run(const std::function<bool()>& request) {
    if (qApp == nullptr || QThread::currentThread() != qApp->thread()) {
        return request();
    }
    ui::CLocalWait wait;  // window messages wait from here on
    SharedCall call;
    std::thread worker([&] {
        const bool result = request();
        std::lock_guard lock(call.mutex);
        call.result = result;
        call.finished = true;
        call.done.notify_all();
        wait.Finish();
    });
    bool quick = false;
    {
        std::unique_lock lock(call.mutex);
        quick = call.done.wait_for(lock, kQuickReply, [&] { return call.finished; });
    }
    bool cursor = false;
    bool slow = false;
    if (!quick) {
        // Precise: Qt's coarse timers, its choice for these, may fire up to 5 % early.
        QTimer busyTimer;
        busyTimer.setTimerType(Qt::PreciseTimer);
        busyTimer.setSingleShot(true);
        QObject::connect(&busyTimer, &QTimer::timeout, [&] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            cursor = true;
        });
        busyTimer.start(kBusyCursorMs);
        QTimer slowTimer;
        slowTimer.setTimerType(Qt::PreciseTimer);
        slowTimer.setSingleShot(true);
        QObject::connect(&slowTimer, &QTimer::timeout, [&] {
            if (slow_) {
                slow_(true);
                slow = true;
            }
        });
        slowTimer.start(kSlowNetworkMs);
        // Until the reply or the request's own time-out; the application quitting meanwhile
        // ends the loop early, and the request then ends with the connection.
        wait.Run(-1);
    }
    worker.join();
    if (cursor) {
        QApplication::restoreOverrideCursor();
    }
    if (slow) {
        slow_(false);
    }
    return call.result;
}

bool RunOffUiThread(const std::function<bool()>& call) {
    return CUiRequestWait().Run(call);
}

}  // namespace kelt::app
