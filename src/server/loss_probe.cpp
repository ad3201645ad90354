/*
 * Reuses the last verdict for up to a second, then asks the kernel for fresh TCP statistics.
 */
#include "server/loss_probe.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kelt::server {

bool CLossProbe::LongLink(int fd, Clock::time_point now) {
    if (checked_ && now - checkedAt_ < std::chrono::seconds(1)) {
        return longLink_;
    }
    checked_ = true;
    checkedAt_ = now;
    tcp_info info{};
    socklen_t length = sizeof info;
    // A failed call counts as a short link.
    longLink_ = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                static_cast<std::int64_t>(info.tcpi_rtt) >= kLongLinkRttUs;
    return longLink_;
}

}  // namespace kelt::server
