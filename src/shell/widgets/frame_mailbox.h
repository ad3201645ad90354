#pragma once

#include <QObject>
#include <memory>
#include <mutex>

#include "shell/widgets/window_message.h"

namespace kelt::shell {

// Where worker threads post their results for a window that may be gone by then: the window
// detaches itself on destruction, and a result posted after that is freed.
class CFrameMailbox {
public:
    explicit CFrameMailbox(QObject* window) : m_window(window) {}

    // True when the message was posted (the window still exists).
    bool Post(int id, std::unique_ptr<MessagePayload> payload, qint64 wParam = 0) {
        std::lock_guard lock(m_mutex);
        if (m_window == nullptr) {
            return false;
        }
        PostWindowMessage(m_window, id, std::move(payload), wParam);
        return true;
    }
    void Detach() {
        std::lock_guard lock(m_mutex);
        m_window = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_window;
};

using FrameMailboxPtr = std::shared_ptr<CFrameMailbox>;

}  // namespace kelt::shell
