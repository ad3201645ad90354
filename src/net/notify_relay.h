#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/nxl_notification.h"

namespace kelt::net {

// The communication thread: takes notifications from any connection's worker (it is an
// INxlNotifyTarget) and hands them, in the order they came, to the target its owner set. With
// no target they are freed. Wait-dialog requests travel through the same queue, in order with
// the notifications, to the wait-dialog target (the widget itself lives on the UI thread).
class CGameCommThread : public INxlNotifyTarget {
public:
    using Target = std::function<void(NxlNotificationPtr)>;
    // text: show it (seconds > 0: hide after that many seconds); nullopt: hide.
    using WaitDialogTarget =
        std::function<void(const std::optional<std::string>& text, int seconds)>;

    CGameCommThread();
    ~CGameCommThread() override;  // Quit
    CGameCommThread(const CGameCommThread&) = delete;
    CGameCommThread& operator=(const CGameCommThread&) = delete;

    bool Start();
    // Called on the relay thread for every notification; empty: free them.
    void SetTarget(Target target);
    void SetTarget(INxlNotifyTarget* target);  // not owned; null clears
    void SetTarget(std::nullptr_t) { SetTarget(Target{}); }
    void SetWaitDialogTarget(WaitDialogTarget target);

    void PostNotify(NxlNotificationPtr notification) override;
    void ShowWaitDialog(std::string text, int seconds);
    void HideWaitDialog();

    // Asks the thread to end and waits at most timeoutMs; true when it ended. A thread that
    // does not end in time is abandoned (detached) and its queue is dropped by it.
    bool Quit(int timeoutMs = 1000);
    bool IsRunning() const;

    struct State;  // shared with the thread, so that an abandoned thread never touches *this

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace kelt::net
