/*
 * Ties a client's hall link to its event loop: Start watches the link's descriptor, readable
 * events lead to Read, and a closed link ends the watch.
 */
#include "shell/hall_link_watch.h"

#include <poll.h>

namespace kelt::shell {

CHallLinkWatch::~CHallLinkWatch() {
    // Cleared first, because the link can outlive this watch and its handler captures this.
    link_.SetGoneHandler({});
    StopWatching();
}

void CHallLinkWatch::Start(CHallLinkClient::DeliveryHandler deliver,
                           std::function<void()> checkHall) {
    deliver_ = std::move(deliver);
    fd_ = link_.Fd();
    if (fd_ < 0) {
        return;
    }
    // The socket is closed by the time the link calls this: its watch goes first.
    link_.SetGoneHandler([this, checkHall = std::move(checkHall)] {
        StopWatching();
        loop_.Post(checkHall);
    });
    loop_.WatchReadable(fd_, [this] { Read(); });
    // The weak pointer expires with the watch, so a task still queued then does nothing.
    loop_.Post([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) {
            Read();
        }
    });
}

void CHallLinkWatch::Read() {
    if (fd_ >= 0 && !link_.ReadDeliveries(deliver_)) {
        StopWatching();
    }
}

void CHallLinkWatch::StopWatching() {
    // Both Read and the gone handler may come here for one closing; -1 makes the second call do
    // nothing.
    if (fd_ >= 0) {
        loop_.Unwatch(fd_);
        fd_ = -1;
    }
}

void CEventLoopHallWatch::WatchReadable(int fd, std::function<void()> onReadable) {
    loop_.WatchFd(fd, POLLIN, [onReadable = std::move(onReadable)](int, short) { onReadable(); });
}

}  // namespace kelt::shell
