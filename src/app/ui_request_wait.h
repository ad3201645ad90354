#pragma once

#include <functional>

#include "protocol/request_wait.h"

namespace kelt::app {

// A request from the UI thread runs on a thread of its own while the UI thread waits in a
// local event loop: the windows paint and move, the user's input and the window messages wait
// for the reply (as they did behind a thread blocked in recv). A wait longer than 300 ms shows
// the busy cursor, one longer than 2 s also tells the user that the network is slow.
// Requests from other threads run where they are.
class CUiRequestWait : public protocol::IRequestWait {
public:
    static constexpr int kBusyCursorMs = 300;
    static constexpr int kSlowNetworkMs = 2000;

    // slow(true) once a wait has lasted kSlowNetworkMs, slow(false) when it ends.
    explicit CUiRequestWait(std::function<void(bool)> slow = {}) : slow_(std::move(slow)) {}

    bool Run(const std::function<bool()>& request) override;

private:
    std::function<void(bool)> slow_;
};

// The same for a blocking call of the start-up (the connect, the version check).
bool RunOffUiThread(const std::function<bool()>& call);

}  // namespace kelt::app
