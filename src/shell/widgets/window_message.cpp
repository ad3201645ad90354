/*
 * Puts a message and its payload into Qt's event queue, which takes ownership of the event and,
 * through it, of the payload.
 */
#include "shell/widgets/window_message.h"

#include <QCoreApplication>

namespace kelt::shell {

QEvent::Type CWindowMessageEvent::EventType() {
    // Registered once, on first use; registering again would give another number and receivers
    // would no longer recognise the event.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWindowMessage(QObject* receiver, int id, std::unique_ptr<MessagePayload> payload,
                       qint64 wParam, qint64 lParam) {
    QCoreApplication::postEvent(receiver,
                                new CWindowMessageEvent(id, std::move(payload), wParam, lParam));
}

}  // namespace kelt::shell
