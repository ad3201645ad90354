#include "app/qt_hall_watch_loop.h"

#include "ui/local_wait.h"

namespace kelt::app {

void CQtHallWatchLoop::WatchReadable(int fd, std::function<void()> onReadable) {
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier* notifier = notifier_.get();
    QObject::connect(
        notifier, &QSocketNotifier::activated, [notifier, onReadable = std::move(onReadable)] {
            if (!ui::CLocalWait::Busy()) {
                onReadable();
                return;
            }
            // The hall's deliveries wait with the window messages while the
            // table holds still.
            notifier->setEnabled(false);
            ui::CLocalWait::Defer([notifier = QPointer<QSocketNotifier>(notifier), onReadable] {
                if (notifier) {
                    notifier->setEnabled(true);
                    onReadable();
                }
            });
        });
}

void CQtHallWatchLoop::Unwatch(int) {
    // Called from inside the notifier's own signal: disabled now, deleted with this object.
    if (notifier_) {
        notifier_->setEnabled(false);
    }
}

void CQtHallWatchLoop::Post(std::function<void()> task) {
    if (context_) {
        QMetaObject::invokeMethod(
            context_, [task = std::move(task)] { ui::CLocalWait::Defer(task); },
            Qt::QueuedConnection);
    }
}

}  // namespace kelt::app
