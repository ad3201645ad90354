/*
 * Runs CProxyConnector against listeners on loopback and checks both the connection result and the
 * socket it hands over. The fixture starts an echo server as the target; a test then puts a proxy
 * in between, either a scripted one in this process or a real daemon, and connects through it. On
 * success TakeSocket passes the socket to ExpectEchoThrough, which proves the tunnel by a round
 * trip. Failure cases check the return value and, for some, the elapsed time and that no socket is
 * left. Tests with real daemons are skipped where the program is not installed.
 */
#include "net/proxy/proxy_connector.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/proxy/proxy_settings.h"
#include "proxy_daemon.h"
#include "support/loopback_listener.h"

namespace kelt::net {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// TCP may deliver fewer bytes than asked for, so this loops until size is reached. A closed
// connection, an error or an interrupted call gives false, and the buffer may then be partly
// filled.
bool RecvExactly(int fd, uint8_t* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// Checks that the tunnel carries bytes both ways to the echo target behind the proxy.
void ExpectEchoThrough(platform::CUniqueFd socket) {
    // The descriptor is borrowed; the by-value parameter keeps ownership, so the socket stays open
    // until this function returns.
    const int fd = socket.Get();
    ASSERT_GE(fd, 0);
    const std::string ping = "kelt-through-the-proxy";
    ASSERT_EQ(::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL), ssize_t(ping.size()));
    std::string back(ping.size(), '\0');
    ASSERT_TRUE(RecvExactly(fd, reinterpret_cast<uint8_t*>(back.data()), back.size()));
    EXPECT_EQ(back, ping);
}

// A SOCKS 4A proxy of our own (no system proxy speaks the name form): it records the request,
// checks it, and relays to the echo target whatever name it was given.
class Socks4aTestProxy {
public:
    // Serving starts in the constructor body, when all the members that Handle uses have been
    // built.
    explicit Socks4aTestProxy(int echoPort) : echoPort_(echoPort) {
        listener_.Serve([this](int client) { Handle(client); });
    }
    int port() const { return listener_.port(); }
    Bytes Recorded() {
        // Handle runs while the test is blocked in the connector, so the bytes are copied out
        // under the lock.
        std::lock_guard lock(mutex_);
        return recorded_;
    }

private:
    void Handle(int client) {
        // Nine bytes cover version, command, two of port, four of address and the zero that ends
        // an empty user id. A request with a user id would be split at the wrong place.
        Bytes request(9);
        if (!RecvExactly(client, request.data(), request.size()))
            return;
        // Starting at 1 gets the loop going; the name is then read up to its zero, which is
        // recorded too.
        uint8_t c = 1;
        while (c != 0 && RecvExactly(client, &c, 1)) request.push_back(c);
        {
            // Stored before the reply goes out, so the whole request is there by the time the
            // connector reports success.
            std::lock_guard lock(mutex_);
            recorded_ = request;
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(echoPort_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // In SOCKS 4 the second reply byte is the result: 90 grants the request and 91 rejects it.
        const uint8_t reply[8] = {0, uint8_t(ok ? 90 : 91), 0, 0, 0, 0, 0, 0};
        ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
        // Relays one read in each direction and then closes, which suits the single 22-byte ping
        // of ExpectEchoThrough but not a longer exchange.
        char buffer[256];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n > 0 && ok) {
            ::send(upstream, buffer, size_t(n), MSG_NOSIGNAL);
            const ssize_t m = ::recv(upstream, buffer, sizeof buffer, 0);
            if (m > 0)
                ::send(client, buffer, size_t(m), MSG_NOSIGNAL);
        }
        ::close(upstream);
    }

    int echoPort_;
    std::mutex mutex_;
    Bytes recorded_;
    // Declared last and so destroyed first, while the mutex and the bytes its handler uses still
    // exist.
    LoopbackListener listener_;
};

class ProxyConnectorTest : public ::testing::Test {
protected:
    void SetUp() override { echo_.Serve(EchoHandler); }
    int EchoPort() const { return echo_.port(); }
    LoopbackListener echo_;
};

TEST_F(ProxyConnectorTest, DirectConnectionWithoutProxy) {
    CProxyConnector connector;
    // With PROXY_NONE the empty proxy host and port 0 do not stop the connection.
    ASSERT_TRUE(
        connector.ConnectThroughProxy("127.0.0.1", EchoPort(), PROXY_NONE, "", 0, "", "", 5));
    ExpectEchoThrough(connector.TakeSocket());
}

TEST_F(ProxyConnectorTest, Socks4aSendsTheNameWhenItDoesNotResolve) {
    const std::string name = "keltgame.invalid";
    CProxyHandshake::Target probe;
    // Some resolvers answer for any name. The connector could then send an address in place of the
    // name, so the test has nothing to check there.
    if (ResolveIpv4(name, probe))
        GTEST_SKIP() << "the resolver here knows " << name;
    Socks4aTestProxy proxy(EchoPort());
    CProxyConnector connector;
    ASSERT_TRUE(connector.ConnectThroughProxy(name, 21204, PROXY_SOCKS4A, "127.0.0.1", proxy.port(),
                                              "", "", 5));
    ExpectEchoThrough(connector.TakeSocket());
    Bytes expected = {4, 1, 0x52, 0xD4, 0, 0, 0, 1, 0};
    expected.insert(expected.end(), name.begin(), name.end());
    expected.push_back(0);
    EXPECT_EQ(proxy.Recorded(), expected);
}

// Failures end the attempt well within the time-out and leave no socket behind.
TEST_F(ProxyConnectorTest, FailuresReturnFalse) {
    LoopbackListener refusing;  // answers every SOCKS 4 request with 91
    refusing.Serve([](int fd) {
        // A SOCKS 4 request with an empty user id is exactly nine bytes, so the refusal is sent
        // after the whole request has been read.
        uint8_t request[9];
        if (RecvExactly(fd, request, sizeof request)) {
            const uint8_t reply[8] = {0, 91};
            ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
        }
    });
    // Nothing is started on this port, so connecting to it should be refused at once.
    const int downPort = FreeLoopbackPort();
    struct Case {
        const char* name;
        std::string target;
        int32_t type;
        int proxyPort;
    } cases[] = {
        {"type outside 0..4", "127.0.0.1", 5, refusing.port()},
        {"negative type", "127.0.0.1", -1, refusing.port()},
        {"proxy down", "127.0.0.1", PROXY_SOCKS5, downPort},
        {"refused handshake", "127.0.0.1", PROXY_SOCKS4, refusing.port()},
        {"socks 4 with an unresolvable target", "keltgame.invalid", PROXY_SOCKS4, refusing.port()},
    };
    for (const Case& c : cases) {
        CProxyConnector connector;
        const auto start = Clock::now();
        EXPECT_FALSE(connector.ConnectThroughProxy(c.target, 21204, c.type, "127.0.0.1",
                                                   c.proxyPort, "", "", 3))
            << c.name;
        // The bound equals the time-out passed above, so a case that merely waits until it expires
        // does not pass.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << c.name;
        EXPECT_FALSE(connector.TakeSocket().Valid()) << c.name;
    }
}

TEST_F(ProxyConnectorTest, SilentProxyTimesOutAndCancelEndsTheWait) {
    LoopbackListener silent;  // accepts and never answers
    silent.Serve([](int fd) {
        // Reading until the client closes keeps the connection open, so the connector sees silence
        // and not a disconnect.
        char b[64];
        while (::recv(fd, b, sizeof b, 0) > 0) {
        }
    });
    CProxyConnector timed;
    auto start = Clock::now();
    EXPECT_FALSE(timed.ConnectThroughProxy("127.0.0.1", 1, PROXY_SOCKS5, "127.0.0.1", silent.port(),
                                           "", "", 1));
    // The lower bound shows that the connector really waited for its one second; 100 ms are left
    // as slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));

    // The flag is already set when the call begins, so the attempt must end far sooner than its 10
    // seconds.
    std::atomic<bool> cancel{true};
    CProxyConnector cancelled;
    cancelled.SetCancelFlag(&cancel);
    start = Clock::now();
    EXPECT_FALSE(cancelled.ConnectThroughProxy("127.0.0.1", 1, PROXY_SOCKS5, "127.0.0.1",
                                               silent.port(), "", "", 10));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// Real proxy servers from the system, started on loopback for the test.
class RealProxyTest : public ProxyConnectorTest {};

TEST_F(RealProxyTest, DanteSocks4AndSocks5) {
    if (!HaveProgram("/usr/sbin/danted"))
        GTEST_SKIP() << "dante-server is not installed";
    const int port = FreeLoopbackPort();
    const auto dante = StartDante(port);
    ASSERT_TRUE(dante->Running());
    // One daemon serves both versions, with a new connector for each so that no state carries
    // over.
    for (int32_t type : {PROXY_SOCKS4, PROXY_SOCKS5}) {
        CProxyConnector connector;
        ASSERT_TRUE(connector.ConnectThroughProxy("127.0.0.1", EchoPort(), type, "127.0.0.1", port,
                                                  "", "", 5))
            << type;
        ExpectEchoThrough(connector.TakeSocket());
    }
}

TEST_F(RealProxyTest, MicrosocksSocks5WithUserAndPassword) {
    if (!HaveProgram("/usr/bin/microsocks"))
        GTEST_SKIP() << "microsocks is not installed";
    const int port = FreeLoopbackPort();
    const auto microsocks = StartMicrosocks(port, "kelt", "s3cret");
    ASSERT_TRUE(microsocks->Running());
    CProxyConnector good;
    ASSERT_TRUE(good.ConnectThroughProxy("127.0.0.1", EchoPort(), PROXY_SOCKS5, "127.0.0.1", port,
                                         "kelt", "s3cret", 5));
    ExpectEchoThrough(good.TakeSocket());
    // The same daemon must refuse a wrong password, which shows that the success above depended on
    // the credentials.
    CProxyConnector wrong;
    EXPECT_FALSE(wrong.ConnectThroughProxy("127.0.0.1", EchoPort(), PROXY_SOCKS5, "127.0.0.1", port,
                                           "kelt", "wrong", 3));
}

TEST_F(RealProxyTest, TinyproxyHttpConnectWithBasicAuthentication) {
    if (!HaveProgram("/usr/bin/tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    const int port = FreeLoopbackPort();
    // The echo port is passed as the one port tinyproxy may tunnel to, so the CONNECT below is
    // permitted.
    const auto tinyproxy = StartTinyproxy(port, "kelt", "s3cret", EchoPort());
    ASSERT_TRUE(tinyproxy->Running());
    CProxyConnector good;
    ASSERT_TRUE(good.ConnectThroughProxy("127.0.0.1", EchoPort(), PROXY_HTTP, "127.0.0.1", port,
                                         "kelt", "s3cret", 5));
    ExpectEchoThrough(good.TakeSocket());
    CProxyConnector wrong;
    EXPECT_FALSE(wrong.ConnectThroughProxy("127.0.0.1", EchoPort(), PROXY_HTTP, "127.0.0.1", port,
                                           "kelt", "wrong", 3));
}

TEST(ProxySettings, ReadsTheHallSectionWithDefaults) {
    const auto path =
        WriteTempFile("hall.ini", "[PROXY]\nNeed=1\nHost=proxy.local\nSock=4\nUser=u\npwd=p\n");
    const ProxySettings s = LoadProxySettings(path.string());
    EXPECT_TRUE(s.need);
    EXPECT_EQ(s.host, "proxy.local");
    // The section has no Port line, so this is the default.
    EXPECT_EQ(s.port, 1080);
    EXPECT_EQ(s.type, PROXY_HTTP);
    EXPECT_EQ(s.user, "u");
    EXPECT_EQ(s.password, "p");
    // A path that cannot be read gives defaults, with the proxy switched off and SOCKS 5 as the
    // type.
    const ProxySettings none = LoadProxySettings("/nonexistent/kelt/hall.ini");
    EXPECT_FALSE(none.need);
    EXPECT_EQ(none.type, PROXY_SOCKS5);
    EXPECT_EQ(ProxyFailureText("proxy.local"),
              "无法连接代理服务器【proxy.local】，请检查设置是否正确。");
}

}  // namespace
}  // namespace kelt::net
