#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>

#include "shell/hall_link_watch.h"

namespace kelt::app {

// The hall watch on the Qt event loop: a read notifier, and posted calls that go with the
// object they were posted for (the main frame).
class CQtHallWatchLoop : public shell::IHallWatchLoop {
public:
    explicit CQtHallWatchLoop(QObject* context) : context_(context) {}

    void WatchReadable(int fd, std::function<void()> onReadable) override;
    void Unwatch(int fd) override;
    void Post(std::function<void()> task) override;

private:
    QPointer<QObject> context_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelt::app
