/*
 * Replaces the held descriptor first, then closes the old one unless both are the same.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace kelt::platform {

void CUniqueFd::Reset(int fd) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) {
        ::close(old);
    }
}

}  // namespace kelt::platform
