/*
 * Turns each end or failed start of a child into a growing wait, or into giving up; a long enough
 * run first resets the count.
 */
#include "platform/restart_backoff.h"

#include <algorithm>

namespace kelt::platform {

bool CRestartBackoff::Ended(Clock::time_point now, std::chrono::milliseconds* delay) {
    if (now - startedAt_ >= options_.stableAfter) {
        failures_ = 0;
    }
    return Fail(delay);
}

bool CRestartBackoff::StartFailed(std::chrono::milliseconds* delay) {
    return Fail(delay);
}

bool CRestartBackoff::Fail(std::chrono::milliseconds* delay) {
    ++failures_;
    if (failures_ > options_.maxFailures) {
        return false;
    }
    auto wait = options_.first;
    // The defaults give waits of 1, 2, 4, 8 and 16 seconds; the sixth failure in a row gives up.
    for (int i = 1; i < failures_ && wait < options_.cap; ++i) {
        wait *= 2;
    }
    *delay = std::min(wait, options_.cap);
    return true;
}

}  // namespace kelt::platform
