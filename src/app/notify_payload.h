#pragma once

#include "net/notify_relay.h"
#include "shell/widgets/window_message.h"

namespace kelt::app {

// A notification of the game connection on its way to the window (WM_NXL_NOTIFY).
struct NotifyPayload : shell::MessagePayload {
    explicit NotifyPayload(net::NxlNotificationPtr n) : notification(std::move(n)) {}
    net::NxlNotificationPtr notification;
};

}  // namespace kelt::app
