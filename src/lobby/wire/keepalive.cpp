/*
 * Sets the TCP options by which the kernel ends a connection whose peer has gone silent, raising
 * each setting to at least 1.
 */
#include "lobby/wire/keepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace kelt::lobby::wire {

namespace {
bool SetInt(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}
}  // namespace

bool ApplyKeepalive(asio::ip::tcp::socket& socket, const Keepalive& k) {
    const int fd = socket.native_handle();
    const int idle = std::max(1, k.idleSeconds);
    const int interval = std::max(1, k.intervalSeconds);
    const int count = std::max(1, k.count);
    bool ok = SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // ok stands last so that the option is still set after an earlier one was refused.
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, count) && ok;
    // This option is in milliseconds: the defaults give (10 + 5 * 3) * 1000 = 25000.
    return SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, (idle + interval * count) * 1000) && ok;
}

}  // namespace kelt::lobby::wire
