#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

// A listening socket on 127.0.0.1 (or another loopback address) with a free port (or the
// given one); Serve runs handler on each accepted connection in a background thread until
// the listener is destroyed.
class LoopbackListener {
public:
    explicit LoopbackListener(const char* address = "127.0.0.1", int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    // Whether a connection waits to be accepted (within timeoutMs).
    bool Pending(int timeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }

    void Serve(std::function<void(int)> handler) {
        thread_ = std::thread([this, handler = std::move(handler)] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                handler(client);
                ::close(client);
            }
        });
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// An echo target: answers every byte it receives with the same byte.
inline void EchoHandler(int fd) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        if (::send(fd, buffer, size_t(n), MSG_NOSIGNAL) != n)
            return;
    }
}
