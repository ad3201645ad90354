#include "platform/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelt::platform {
namespace {

// A listener of this process on a free loopback port, closed at the end of the test.
class OwnListener {
public:
    OwnListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~OwnListener() { ::close(fd_); }
    bool ok() const { return ok_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    int port_ = 0;
};

TEST(PlatformLoopbackTest, TellsWhoseListenerAnswers) {
    OwnListener listener;
    ASSERT_TRUE(listener.ok());
    EXPECT_TRUE(CanConnectLoopback(listener.port()));
    EXPECT_FALSE(LoopbackPortIsFree(listener.port()));
    // Ours, and nobody else's: a starter must not take another program's listener for its own.
    EXPECT_TRUE(ProcessListensOnLoopback(::getpid(), listener.port()));
    EXPECT_FALSE(ProcessListensOnLoopback(::getppid(), listener.port()));
    const int unused = FreeLoopbackPort();
    ASSERT_GT(unused, 0);
    EXPECT_FALSE(ProcessListensOnLoopback(::getpid(), unused));
}

}  // namespace
}  // namespace kelt::platform
