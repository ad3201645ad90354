#include "hall/server_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace kelt::hall {
namespace {

// A loopback listener that never accepts: the kernel completes handshakes into its queue.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            Close();
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    // Waits (bounded) until a connection is queued.
    bool Queued() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(ServerProbe, AListenerThatStaysAnswers) {
    Listener server;
    ASSERT_NE(server.Port(), 0);
    EXPECT_TRUE(ServerAnswers("127.0.0.1", server.Port()));
}

TEST(ServerProbe, NothingListeningDoesNotAnswer) {
    int port = 0;
    {
        Listener gone;
        port = gone.Port();
    }
    ASSERT_NE(port, 0);
    EXPECT_FALSE(ServerAnswers("127.0.0.1", port));
}

// A server being killed: the handshake completes, then its listener goes and resets the
// queued connection.
TEST(ServerProbe, AListenerThatGoesAfterTheHandshakeDoesNotAnswer) {
    Listener dying;
    ASSERT_NE(dying.Port(), 0);
    auto probe =
        std::async(std::launch::async, [&] { return ServerAnswers("127.0.0.1", dying.Port()); });
    ASSERT_TRUE(dying.Queued());
    dying.Close();
    EXPECT_FALSE(probe.get());
}

}  // namespace
}  // namespace kelt::hall
