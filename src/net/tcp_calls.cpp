/*
 * Connects a caller's descriptor over IPv4 within a time limit and judges its state afterwards.
 * ConnectIpv4 makes the descriptor non-blocking so that poll can bound the wait, and a successful
 * call hands it back blocking. No function here closes the descriptor, so it stays the caller's
 * after a failure too.
 */
#include "net/tcp_calls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kelt::net {

namespace {

bool ResolveIpv4(const std::string& host, int port, sockaddr_in& address) {
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (host.empty()) {
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

// Reads the flags first so that only O_NONBLOCK changes and the others survive.
bool SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool ConnectIpv4(int fd, const std::string& host, int port, int timeoutS) {
    sockaddr_in address{};
    if (!ResolveIpv4(host, port, address)) {
        return false;
    }
    if (!SetNonBlocking(fd, true)) {
        return false;
    }
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A connect that succeeds at once skips the wait; an error other than EINPROGRESS keeps rc at
    // -1.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = poll(&p, 1, timeoutS * 1000);
        } while (rc < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        // poll returns 1 when the attempt has ended and 0 on time-out; even after 1, SO_ERROR may
        // hold a refusal.
        rc = (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                 ? 0
                 : -1;
    }
    return rc == 0 && SetNonBlocking(fd, false);
}

// Whether the kernel knows the socket's peer (false before connect and once the connection
// broke).
bool HasPeer(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Whether a failed read or send leaves the socket without its connection (the kernel's
// shortage of memory does not).
bool BreaksConnection(int error) {
    // Expects an errno for which retrying is already ruled out: EAGAIN or EINTR would give true,
    // just as ECONNRESET does.
    return error != ENOMEM && error != ENOBUFS;
}

}  // namespace kelt::net
