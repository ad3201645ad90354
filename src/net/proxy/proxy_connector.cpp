/*
 * Opens a TCP connection to a target, directly or through a proxy's tunnel. ConnectThroughProxy
 * resolves the addresses, connects the first hop, lets CProxyHandshake decide what to send and how
 * much to read, and stores the socket in fd_ only once all of that succeeded; TakeSocket then
 * moves it out. The socket is non-blocking until then, so connecting, sending and reading all wait
 * in WaitFor, under one shared deadline and cancel flag.
 */
#include "net/proxy/proxy_connector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "net/proxy/proxy_settings.h"

namespace kelt::net {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds how long one poll can run before the cancel flag is looked at again.
constexpr int kSliceMs = 50;

// Waits for events on fd until the deadline, in slices so that the cancel flag is seen.
// Returns the revents, 0 on time-out or cancel.
short WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel && cancel->load())
            return 0;
        // Computed anew each round, so interrupted polls do not stretch the deadline: with 120 ms
        // left, the polls last at most 50, 50 and 20 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also keeps a negative time-out from poll, which would wait without limit.
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
        // May hold POLLERR or POLLHUP although nobody asked for them, so callers test for the bits
        // they need.
        if (n > 0)
            return p.revents;
        // An expired slice (n = 0) and an interrupted poll both go round again. Other failures
        // return POLLERR, which lacks POLLOUT and so ends a wait for writing.
        if (n < 0 && errno != EINTR)
            return POLLERR;
    }
}

// Sends first and waits only when the socket takes nothing, moving on by however much each send
// accepted. Empty bytes succeed without a call. After false, part of the message may already be
// out, so the stream cannot be used further.
bool SendWhole(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline,
               const std::atomic<bool>* cancel) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (!(WaitFor(fd, POLLOUT, deadline, cancel) & POLLOUT))
            return false;
    }
    return true;
}

}  // namespace

// Sets only address and resolved; host and port stay the caller's. A failed lookup zeroes the
// address, so a reused Target keeps no old one.
bool ResolveIpv4(const std::string& host, CProxyHandshake::Target& target) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            target.resolved = false;
            target.address = {};
            return false;
        }
        // The AF_INET hint makes this cast valid. The first result is taken, copied before the
        // list is freed.
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    std::memcpy(target.address.data(), &address.s_addr, 4);
    target.resolved = true;
    return true;
}

CProxyConnector::~CProxyConnector() {
    Close();
}

void CProxyConnector::Close() {
    fd_.Reset();
}

platform::CUniqueFd CProxyConnector::TakeSocket() {
    return std::move(fd_);
}

// A non-blocking TCP connection to the first hop (the proxy, or the target itself), connected
// by the deadline; empty when it is not.
platform::CUniqueFd CProxyConnector::ConnectFirstHop(const CProxyHandshake::Target& first,
                                                     int firstPort, Clock::time_point deadline) {
    platform::CUniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return {};
    const int fd = socket.Get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(firstPort));
    std::memcpy(&address.sin_addr.s_addr, first.address.data(), 4);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        return {};
    }
    // Writable means only that the attempt has ended; SO_ERROR below tells a connection from a
    // refusal.
    if (!(WaitFor(fd, POLLOUT, deadline, cancel_) & POLLOUT)) {
        return {};
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return {};
    }
    return socket;
}

// The proxy's handshake up to the open tunnel (lastStep_ follows it).
bool CProxyConnector::RunHandshake(int fd, CProxyHandshake& handshake,
                                   const CProxyHandshake::Target& target,
                                   Clock::time_point deadline) {
    if (!SendWhole(fd, handshake.Begin(target), deadline, cancel_)) {
        return false;
    }
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> toSend;
    while (handshake.status() == CProxyHandshake::Status::kNeedMore) {
        // Noted before the wait, so a time-out or cancel leaves the step whose reply was
        // outstanding.
        lastStep_ = handshake.step();
        const short events = WaitFor(fd, POLLIN, deadline, cancel_);
        // A hang-up or error goes on to recv, which delivers bytes still queued or reports the
        // end.
        if (!(events & (POLLIN | POLLHUP | POLLERR))) {
            return false;
        }
        // Must be above 0 while the status is kNeedMore: a recv of no bytes returns 0, which is
        // taken for a close below.
        buffer.resize(handshake.BytesWanted());
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
        // Nothing was read after all; wait again under the same deadline.
        if (n < 0)
            continue;
        handshake.Feed(std::span(buffer.data(), size_t(n)), toSend);
        if (!toSend.empty() && !SendWhole(fd, toSend, deadline, cancel_)) {
            return false;
        }
    }
    if (handshake.status() != CProxyHandshake::Status::kOpen) {
        return false;
    }
    lastStep_ = 0;
    return true;
}

bool CProxyConnector::ConnectThroughProxy(const std::string& targetHost, int targetPort,
                                          int32_t type, const std::string& proxyHost, int proxyPort,
                                          const std::string& user, const std::string& password,
                                          int timeoutSeconds) {
    // Drops a socket left from an earlier attempt, so after a failure TakeSocket has none to give.
    Close();
    lastStep_ = 0;
    if (type < PROXY_NONE || type > PROXY_HTTP)
        return false;
    if (targetPort <= 0 || targetPort > 65535)
        return false;
    // Set before the name lookups, so the time they take comes off the same budget.
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);

    CProxyHandshake::Target target;
    target.host = targetHost;
    target.port = uint16_t(targetPort);
    // The result is ignored because the other kinds may go on unresolved: the handshake still gets
    // the host text, with resolved false.
    ResolveIpv4(targetHost, target);
    if (!target.resolved && (type == PROXY_SOCKS4 || type == PROXY_NONE))
        return false;

    // The connection hands over a user text always; only SOCKS 5 and HTTP authenticate.
    const bool useAuthentication = type == PROXY_SOCKS5 || type == PROXY_HTTP;
    CProxyHandshake handshake(type, user, password, useAuthentication);

    // With PROXY_NONE the first hop stays the target itself; otherwise the proxy's address and
    // port replace it.
    CProxyHandshake::Target first = target;
    int firstPort = targetPort;
    if (type != PROXY_NONE) {
        first.host = proxyHost;
        if (!ResolveIpv4(proxyHost, first))
            return false;
        firstPort = proxyPort;
        if (firstPort <= 0 || firstPort > 65535)
            return false;
    }

    // Held locally until the end, so every early return leaves fd_ empty.
    platform::CUniqueFd socket = ConnectFirstHop(first, firstPort, deadline);
    if (!socket)
        return false;
    const int fd = socket.Get();

    if (type != PROXY_NONE) {
        if (!RunHandshake(fd, handshake, target, deadline))
            return false;
    }
    // Requests are small and wait for their reply: none may wait for an earlier one's
    // acknowledgement (the game connection sets this too, but over TLS it speaks on a local
    // pair and this is the socket that carries its bytes).
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Hand over a socket in the state a plain connect leaves it: blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = std::move(socket);
    return true;
}

}  // namespace kelt::net
