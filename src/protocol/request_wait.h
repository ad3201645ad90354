#pragma once

#include <functional>

namespace kelt::protocol {

// How a request that waits for its reply spends the wait. Without one the caller's thread
// blocks until the reply or the time-out; the client's window keeps its windows alive instead.
class IRequestWait {
public:
    virtual ~IRequestWait() = default;
    // Runs request, which blocks until its reply or its time-out, and returns its result.
    virtual bool Run(const std::function<bool()>& request) = 0;
};

}  // namespace kelt::protocol
