#include "app/qt_hall_watch_loop.h"

namespace kelt::app {

void CQtHallWatchLoop::WatchReadable(int fd, std::function<void()> onReadable) {
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [onReadable = std::move(onReadable)] { onReadable(); });
}

void CQtHallWatchLoop::Unwatch(int) {
    // Called from inside the notifier's own signal: disabled now, deleted with this object.
    if (notifier_) {
        notifier_->setEnabled(false);
    }
}

void CQtHallWatchLoop::Post(std::function<void()> task) {
    if (context_) {
        QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
    }
}

}  // namespace kelt::app
