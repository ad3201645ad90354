#pragma once

#include <memory>

#include "net/message_record.h"

namespace kelt::net {

// A received message, or a close (request id 1) or error (request id 2) notice, as one owned
// block. Whoever holds the pointer owns it.
struct NxlNotification {
    MessageOrigin origin;
    MessageRecord record;

    int32_t RequestId() const { return record.RequestId(); }
};
using NxlNotificationPtr = std::unique_ptr<NxlNotification>;

// Where a connection or the relay hands notifications. PostNotify takes ownership and must
// not block for long (it runs on the sender's thread).
class INxlNotifyTarget {
public:
    virtual ~INxlNotifyTarget() = default;
    virtual void PostNotify(NxlNotificationPtr notification) = 0;
};

}  // namespace kelt::net
