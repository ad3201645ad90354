/*
 * One thread accepts connections on a loopback socket, opens a matching connection to the target
 * port and hands the pair to a new pump thread, which copies bytes both ways. Arming sets a flag
 * that the first pump to read from the server end takes: it drops what it read, sets the refusal
 * deadline and closes its pair. The accepting thread checks that deadline before it connects
 * onward. lock_ guards the deadline, its length and the list of pumps; the flags are atomics, and
 * both loops poll with a 50 ms timeout so that they notice stopping_.
 */
#include "pg/cutting_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace kelt::testing {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Sends all of it; false when the peer is gone.
bool SendAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

}  // namespace

// The accepting thread is joined first because it alone adds to pumps_; after that the list is
// final. The listener is closed last, so its number cannot be reused while that thread still polls
// it.
CCuttingRelay::~CCuttingRelay() {
    stopping_ = true;
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    std::vector<std::thread> pumps;
    {
        // The threads are moved out so that the joins run without lock_: a pump takes it when it
        // cuts, and joining with it held could deadlock.
        std::lock_guard<std::mutex> hold(lock_);
        pumps.swap(pumps_);
    }
    for (std::thread& t : pumps) {
        t.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

bool CCuttingRelay::Start(int port, std::string* error) {
    targetPort_ = port;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname then reads the choice back into the
    // same address.
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        *error = "the relay cannot listen on loopback";
        return false;
    }
    listenPort_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
    return true;
}

void CCuttingRelay::CutAfterNextAnswer(std::chrono::milliseconds refuseFor) {
    std::lock_guard<std::mutex> hold(lock_);
    // Set before the flag, so the pump that takes the flag finds the length that belongs to it.
    refuseFor_ = refuseFor;
    armed_ = true;
}

bool CCuttingRelay::Refusing() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::chrono::steady_clock::now() < refuseUntil_;
}

void CCuttingRelay::Accept() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) != 1) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // While refusing, server stays -1 and the client is closed below: its connect succeeds and
        // then the link ends.
        const int server = Refusing() ? -1 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Loopback(targetPort_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) {
                ::close(server);
            }
            ::close(client);
            continue;
        }
        std::lock_guard<std::mutex> hold(lock_);
        pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
}

void CCuttingRelay::Pump(int client, int server) {
    std::array<char, 16384> buffer{};
    std::array<pollfd, 2> ends = {pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
        if (::poll(ends.data(), ends.size(), 50) <= 0) {
            continue;
        }
        for (size_t i = 0; i < ends.size() && open; ++i) {
            // Hangups and errors set revents too; the recv then returns 0 or -1 and ends the
            // relay.
            if (ends[i].revents == 0) {
                continue;
            }
            // One read, at most 16384 bytes, is what a cut swallows. Index 1 is the server end,
            // and exchange(false) lets a single pump win when two read at once.
            const ssize_t got = ::recv(ends[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                open = false;
            } else if (i == 1 && armed_.exchange(false)) {
                // The database's answer is lost with the link.
                std::lock_guard<std::mutex> hold(lock_);
                // With a length of zero the deadline is already reached at the next look, so
                // nothing is refused.
                refuseUntil_ = std::chrono::steady_clock::now() + refuseFor_;
                cuts_++;
                open = false;
            } else {
                open = SendAll(ends[1 - i].fd, buffer.data(), got);
            }
        }
    }
    ::close(client);
    ::close(server);
}

}  // namespace kelt::testing
