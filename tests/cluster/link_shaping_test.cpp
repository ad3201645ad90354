// A shaped link between two namespaces delays what crosses it both ways by the delay asked for,
// also while a bulk transfer fills it; it drops about the share asked for, and an outage drops
// everything while closing nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net_namespaces.h"

namespace kelt::cluster {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it when destroyed; -1 means it holds none. Declaring the move
// constructor removes copying, so two objects cannot close the same descriptor.
class CFd {
public:
    CFd() : fd_(-1) {}
    explicit CFd(int fd) : fd_(fd) {}
    ~CFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The source is left at -1, so its destructor does not close the descriptor that has just
    // changed hands.
    CFd(CFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    CFd& operator=(CFd&&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// On Linux a socket stays in the namespace it was created in, so later calls on it work there
// whichever namespace the calling thread is in.
CFd SocketIn(const std::string& path, int type) {
    return CFd(SocketInNamespace(path, AF_INET, type));
}

sockaddr_in At(const std::string& address, uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// Binds to port 0, which lets the kernel pick a free port, then reads the choice back with
// getsockname. Returns 0 on failure, which cannot be mistaken for a port the kernel picked.
uint16_t Bind(const CFd& fd, const std::string& address) {
    sockaddr_in where = At(address, 0);
    socklen_t size = sizeof where;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        return 0;
    }
    return ntohs(where.sin_port);
}

// A timeout and a poll error both give false. End of stream or a socket error also counts as
// readable, so callers still check what recv returns.
bool Readable(const CFd& fd, int timeoutMs) {
    pollfd watch{fd.Get(), POLLIN, 0};
    return ::poll(&watch, 1, timeoutMs) == 1;
}

class LinkShaping : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = CNetNamespaces::ShapingMissing();
        if (!why.empty()) {
            GTEST_SKIP() << "skipped: " << why;
        }
        std::string error;
        ASSERT_TRUE(net_.Create({"near", "far"}, &error)) << error;
    }

    // A TCP connection from near to far: {near's end, far's end}.
    std::pair<CFd, CFd> Connect() {
        CFd listener = SocketIn(net_.Path("far"), SOCK_STREAM);
        const uint16_t port = Bind(listener, net_.Address("far"));
        if (port == 0 || ::listen(listener.Get(), 1) != 0) {
            return {};
        }
        // The kernel completes the handshake for a listening socket by itself, so one thread can
        // connect first and accept afterwards. The listener closes on return without affecting the
        // accepted connection.
        CFd client = SocketIn(net_.Path("near"), SOCK_STREAM);
        const sockaddr_in where = At(net_.Address("far"), port);
        if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
            return {};
        }
        // Without this, Nagle's algorithm could hold back a small write until earlier data is
        // acknowledged, adding a wait that is not the link's.
        const int one = 1;
        ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        CFd server(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ::setsockopt(server.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return {std::move(client), std::move(server)};
    }

    CNetNamespaces net_;
};

// Round trips of one byte, in ms, sorted.
std::vector<double> RoundTrips(const CFd& client, int count) {
    std::vector<double> trips;
    for (int i = 0; i < count; ++i) {
        const auto sent = Clock::now();
        char byte = 'p';
        if (::send(client.Get(), &byte, 1, MSG_NOSIGNAL) != 1 || !Readable(client, 3000) ||
            ::recv(client.Get(), &byte, 1, 0) != 1) {
            // An empty result stands for any failed or late trip; the caller notices it by the
            // size.
            return {};
        }
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::sort(trips.begin(), trips.end());
    return trips;
}

TEST_F(LinkShaping, DelaysBothWaysByTheDelayAndItsJitterAlsoUnderLoad) {
    std::string error;
    ASSERT_TRUE(net_.Shape("near", {.delayMs = 75, .jitterMs = 20}, &error)) << error;
    auto [client, server] = Connect();
    ASSERT_GE(server.Get(), 0);
    std::thread echo([fd = server.Get()] {
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) == 1 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
        }
    });
    const std::vector<double> idle = RoundTrips(client, 20);

    // The load gets its own connection: on the probe's stream, each probe byte would wait behind
    // the bulk data ahead of it.
    auto [bulkClient, bulkServer] = Connect();
    ASSERT_GE(bulkServer.Get(), 0);
    std::atomic<bool> done = false;
    std::thread load([&done, fd = bulkClient.Get()] {
        const std::vector<char> block(16384, 'x');
        while (!done && ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    std::thread drain([fd = bulkServer.Get()] {
        std::vector<char> block(65536);
        while (::recv(fd, block.data(), block.size(), 0) > 0) {
        }
    });
    const std::vector<double> loaded = RoundTrips(client, 20);
    done = true;
    // Setting done cannot wake a send blocked on a full buffer; the shutdown does, and it ends the
    // blocked recv calls too. The descriptors stay open until the threads are joined, so their
    // numbers cannot be reused meanwhile.
    for (const CFd* fd : {&client, &server, &bulkClient, &bulkServer}) {
        ::shutdown(fd->Get(), SHUT_RDWR);
    }
    echo.join();
    load.join();
    drain.join();

    ASSERT_EQ(idle.size(), 20u);
    ASSERT_EQ(loaded.size(), 20u);
    std::printf("shaped round trip idle: min %.0f median %.0f max %.0f ms\n", idle.front(),
                idle[10], idle.back());
    std::printf("shaped round trip under load: min %.0f median %.0f max %.0f ms\n", loaded.front(),
                loaded[10], loaded.back());
    // 75 ± 20 ms each way.
    EXPECT_GE(idle.front(), 105);
    // Two crossings of 75 ms make 150, give or take 25 for the median. The extremes are 2 × 55 =
    // 110 and 2 × 95 = 190, before overhead.
    EXPECT_GT(idle[10], 125);
    EXPECT_LT(idle[10], 175);
    EXPECT_LT(idle.back(), 250);
    EXPECT_GT(idle.back() - idle.front(), 10) << "no jitter";
    // Frames keep their order, so a full line holds each behind the slowest before it: the
    // round trip drifts up towards twice delay plus jitter, and no further.
    EXPECT_GE(loaded.front(), 105);
    EXPECT_LT(loaded.back(), 300);
}

TEST_F(LinkShaping, DropsItsShareAndAnOutageDropsAllButClosesNothing) {
    std::string error;
    ASSERT_TRUE(net_.Shape("near", {.lossPercent = 10}, &error)) << error;
    // Datagrams are not sent again, so each drop shows in the count; TCP would hide it by
    // retransmitting.
    CFd receiver = SocketIn(net_.Path("far"), SOCK_DGRAM);
    const uint16_t port = Bind(receiver, net_.Address("far"));
    ASSERT_NE(port, 0);
    CFd sender = SocketIn(net_.Path("near"), SOCK_DGRAM);
    const sockaddr_in where = At(net_.Address("far"), port);
    constexpr int kSent = 2000;
    int received = 0;
    // In batches that the receiver's buffer holds.
    for (int batch = 0; batch < kSent / 100; ++batch) {
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(::sendto(sender.Get(), "d", 1, 0, reinterpret_cast<const sockaddr*>(&where),
                               sizeof where),
                      1);
        }
        // Empties the buffer before the next batch; 50 ms of silence ends the batch.
        for (char byte = 0; Readable(receiver, 50) && ::recv(receiver.Get(), &byte, 1, 0) == 1;) {
            ++received;
        }
    }
    // 200 expected lost; three standard deviations are about 40.
    EXPECT_GT(kSent - received, 120) << received << " received";
    EXPECT_LT(kSent - received, 280) << received << " received";

    // Connected before the outage, since no handshake could finish at 100 percent loss.
    auto [client, server] = Connect();
    ASSERT_GE(server.Get(), 0);
    ASSERT_TRUE(net_.SetLoss("near", 100, &error)) << error;
    // Success here means only that the kernel has buffered the byte, not that it has arrived.
    ASSERT_EQ(::send(client.Get(), "o", 1, MSG_NOSIGNAL), 1);
    EXPECT_FALSE(Readable(server, 1500)) << "crossed an outage";
    ASSERT_TRUE(net_.SetLoss("near", 0, &error)) << error;
    // The test does not send the byte again: TCP's retransmission brings it. The wait between
    // tries grows during the outage, hence the long timeout.
    ASSERT_TRUE(Readable(server, 10000)) << "lost after the outage";
    char byte = 0;
    EXPECT_EQ(::recv(server.Get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'o');
}

}  // namespace
}  // namespace kelt::cluster
