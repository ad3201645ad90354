/*
 * Drives CProxyHandshake with bytes alone, without sockets. Begin returns the opening request;
 * each Feed takes reply bytes, appends what must be sent next and returns the status, while
 * BytesWanted tells the caller how much more to read. A table of cases covers the SOCKS and HTTP
 * kinds byte for byte, both accepted and refused. Further tests check that reading stops once the
 * tunnel is open and that an HTTP reply cannot grow without limit. The Base64 encoder for the HTTP
 * credentials is tested on its own.
 */
#include "net/proxy/proxy_handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/proxy/base64.h"
#include "net/proxy/proxy_settings.h"

namespace kelt::net {
namespace {

using Bytes = std::vector<uint8_t>;
using Status = CProxyHandshake::Status;

Bytes B(std::string_view text) {
    return {text.begin(), text.end()};
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Host text and address bytes name the same machine: the SOCKS cases expect the four bytes in the
// request, the HTTP cases the text.
CProxyHandshake::Target Resolved(uint16_t port) {
    CProxyHandshake::Target t;
    t.host = "10.0.0.5";
    t.port = port;
    t.resolved = true;
    t.address = {10, 0, 0, 5};
    return t;
}

// Sets neither resolved nor address, and the cases built with it expect the name itself in the
// request.
CProxyHandshake::Target ByName(std::string host, uint16_t port) {
    CProxyHandshake::Target t;
    t.host = std::move(host);
    t.port = port;
    return t;
}

// The inputs cover each remainder of length by three: one byte over gives two padding signs, two
// give one, none gives none. The lone colon is what an empty user and password join to in Basic
// authentication.
TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {":", "Og=="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
}

// One exchange: the proxy's reply bytes, then what the handshake must send and end in.
struct Exchange {
    // These bytes are fed in full before the output is compared, so expectSend is the sum of what
    // all the feeds produced.
    Bytes reply;
    Bytes expectSend;
    Status expectStatus;
};

struct HandshakeCase {
    const char* name;
    int32_t type;
    std::string user, password;
    // Separate from the strings, because credentials can be switched on while both are empty; the
    // handshake must then still offer the password method.
    bool auth;
    CProxyHandshake::Target target;
    // What Begin must return; empty for a type it does not know.
    Bytes first;
    std::vector<Exchange> exchanges;
};

class HandshakeTable : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeTable, SendsAndJudgesByteForByte) {
    const HandshakeCase& c = GetParam();
    CProxyHandshake h(c.type, c.user, c.password, c.auth);
    EXPECT_EQ(h.Begin(c.target), c.first);
    for (const Exchange& e : c.exchanges) {
        // Feed the reply one byte at a time, as a slow proxy would deliver it.
        Bytes sent;
        Status status = Status::kNeedMore;
        for (uint8_t byte : e.reply) {
            // The handshake must still want input before each byte, so a case also fails if it
            // finishes before the last byte of a reply.
            ASSERT_GE(h.BytesWanted(), 1u);
            Bytes toSend;
            status = h.Feed(Bytes{byte}, toSend);
            sent.insert(sent.end(), toSend.begin(), toSend.end());
        }
        EXPECT_EQ(sent, e.expectSend);
        EXPECT_EQ(status, e.expectStatus);
    }
    // Open and failed are both final and must ask for nothing more. A case that stops halfway,
    // such as the one with empty credentials, skips this check.
    if (h.status() != Status::kNeedMore) {
        EXPECT_EQ(h.BytesWanted(), 0u);
    }
}

const Bytes kSocks5Request = {5, 1, 0, 1, 10, 0, 0, 5, 0x52, 0xD4};
// The second byte 0 means success. The address and port after it are the proxy's own end, and the
// handshake must read them all so that none is left in front of the tunnelled data.
const Bytes kSocks5Ok = {5, 0, 0, 1, 127, 0, 0, 1, 0x10, 0x00};

// In the SOCKS 5 cases the opening lists the methods: {5, 1, 0} offers just no authentication, {5,
// 2, 2, 0} offers password and none. A reply choosing a method that was not offered fails. A
// target by name is sent as type 3 with a length, 12 for "game.example", and a reply may carry a
// name too, so its size is known only after the length byte. HTTP replies are judged early: a
// wrong first byte fails at once, and a 407 fails at the end of its status line without waiting
// for the headers.
INSTANTIATE_TEST_SUITE_P(
    Proxy, HandshakeTable,
    ::testing::Values(
        HandshakeCase{"Socks4Open",
                      PROXY_SOCKS4,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      {4, 1, 0x52, 0xD4, 10, 0, 0, 5, 0},
                      {{{0, 90, 0, 0, 0, 0, 0, 0}, {}, Status::kOpen}}},
        HandshakeCase{"Socks4Refused",
                      PROXY_SOCKS4,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      {4, 1, 0x52, 0xD4, 10, 0, 0, 5, 0},
                      {{{0, 91, 0, 0, 0, 0, 0, 0}, {}, Status::kFailed}}},
        HandshakeCase{"Socks4aByName",
                      PROXY_SOCKS4A,
                      "",
                      "",
                      false,
                      ByName("abcdefgh", 21204),
                      Cat({4, 1, 0x52, 0xD4, 0, 0, 0, 1, 0}, Cat(B("abcdefgh"), {0})),
                      {{{0, 90, 0, 0, 0, 0, 0, 0}, {}, Status::kOpen}}},
        HandshakeCase{
            "Socks5NoAuth",
            PROXY_SOCKS5,
            "",
            "",
            false,
            Resolved(21204),
            {5, 1, 0},
            {{{5, 0}, kSocks5Request, Status::kNeedMore}, {kSocks5Ok, {}, Status::kOpen}}},
        HandshakeCase{"Socks5UserPassword",
                      PROXY_SOCKS5,
                      "ab",
                      "cd",
                      true,
                      Resolved(21204),
                      {5, 2, 2, 0},
                      {{{5, 2}, {1, 2, 'a', 'b', 2, 'c', 'd'}, Status::kNeedMore},
                       {{1, 0}, kSocks5Request, Status::kNeedMore},
                       {kSocks5Ok, {}, Status::kOpen}}},
        HandshakeCase{"Socks5EmptyCredentialsStillCount",
                      PROXY_SOCKS5,
                      "",
                      "",
                      true,
                      Resolved(21204),
                      {5, 2, 2, 0},
                      {{{5, 2}, {1, 0, 0}, Status::kNeedMore}}},
        HandshakeCase{"Socks5WrongPassword",
                      PROXY_SOCKS5,
                      "ab",
                      "cd",
                      true,
                      Resolved(21204),
                      {5, 2, 2, 0},
                      {{{5, 2}, {1, 2, 'a', 'b', 2, 'c', 'd'}, Status::kNeedMore},
                       {{1, 1}, {}, Status::kFailed}}},
        HandshakeCase{"Socks5NoAcceptableMethod",
                      PROXY_SOCKS5,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      {5, 1, 0},
                      {{{5, 0xFF}, {}, Status::kFailed}}},
        HandshakeCase{"Socks5WrongVersion",
                      PROXY_SOCKS5,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      {5, 1, 0},
                      {{{4, 0}, {}, Status::kFailed}}},
        HandshakeCase{"Socks5AuthAskedWithoutCredentials",
                      PROXY_SOCKS5,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      {5, 1, 0},
                      {{{5, 2}, {}, Status::kFailed}}},
        HandshakeCase{
            "Socks5DomainTargetAndNamedReply",
            PROXY_SOCKS5,
            "",
            "",
            false,
            ByName("game.example", 80),
            {5, 1, 0},
            {{{5, 0}, Cat(Cat({5, 1, 0, 3, 12}, B("game.example")), {0, 80}), Status::kNeedMore},
             {Cat({5, 0, 0, 3, 3}, Cat(B("abc"), {0, 80})), {}, Status::kOpen}}},
        HandshakeCase{"HttpOpen",
                      PROXY_HTTP,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      B("CONNECT 10.0.0.5:21204 HTTP/1.1\r\nHost: 10.0.0.5:21204\r\n\r\n"),
                      {{B("HTTP/1.0 200 Connection established\r\n\r\n"), {}, Status::kOpen}}},
        HandshakeCase{"HttpRefusedAtFirstLineEnd",
                      PROXY_HTTP,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      B("CONNECT 10.0.0.5:21204 HTTP/1.1\r\nHost: 10.0.0.5:21204\r\n\r\n"),
                      {{B("HTTP/1.1 407 Proxy Authentication Required\r\n"), {}, Status::kFailed}}},
        HandshakeCase{"HttpNotHttp",
                      PROXY_HTTP,
                      "",
                      "",
                      false,
                      Resolved(21204),
                      B("CONNECT 10.0.0.5:21204 HTTP/1.1\r\nHost: 10.0.0.5:21204\r\n\r\n"),
                      {{B("S"), {}, Status::kFailed}}},
        HandshakeCase{"HttpBasicAuthentication",
                      PROXY_HTTP,
                      "user",
                      "pass",
                      true,
                      Resolved(21204),
                      B("CONNECT 10.0.0.5:21204 HTTP/1.1\r\nHost: 10.0.0.5:21204\r\n"
                        "Authorization: Basic dXNlcjpwYXNz\r\n"
                        "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"),
                      {{B("HTTP/1.1 200 OK\r\nX: y\r\n\r\n"), {}, Status::kOpen}}},
        HandshakeCase{"UnknownKind", 7, "", "", false, Resolved(21204), {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ProxyHandshake, StopsTakingBytesOnceOpen) {
    // Unlike the table, this passes the entire reply in one call, so Feed itself has to find where
    // the headers end.
    CProxyHandshake h(PROXY_HTTP, "", "", false);
    h.Begin(Resolved(1));
    Bytes toSend;
    // The tunnelled stream's first bytes arrive in the same read: they must not be consumed.
    EXPECT_EQ(h.Feed(B("HTTP/1.1 200 OK\r\n\r\nGAME"), toSend), Status::kOpen);
    // Zero is the caller's sign to stop reading for the handshake and leave the rest of the stream
    // to the tunnel.
    EXPECT_EQ(h.BytesWanted(), 0u);
    // A type outside the known kinds fails in Begin, before any reply, and gives nothing to send.
    CProxyHandshake unknown(9, "", "", false);
    EXPECT_TRUE(unknown.Begin(Resolved(1)).empty());
    EXPECT_EQ(unknown.status(), Status::kFailed);
}

// A proxy that never ends its answer is given up on after a few kilobytes, however long a
// single line or however many headers.
TEST(ProxyHandshake, HttpReplyIsBounded) {
    struct Case {
        const char* name;
        std::string reply;
        Status status;
    };
    // The first reply is 4123 bytes long and must still open, although one of its lines has 4000
    // characters. The endless ones are 409613 and 260017 bytes, so the limit has to lie between
    // 4123 and 260017.
    const Case cases[] = {
        {"ManyHeadersWithinTheBound",
         "HTTP/1.1 200 OK\r\n" + std::string(100, 'X') + "\r\n" + std::string(4000, 'y') +
             "\r\n\r\n",
         Status::kOpen},
        {"EndlessStatusLine", "HTTP/1.1 200 " + std::string(400 * 1024, 'x'), Status::kFailed},
        {"EndlessHeaders",
         "HTTP/1.1 200 OK\r\n" +
             [] {
                 std::string lines;
                 // Each line is 13 bytes and short in itself, so a limit on line length alone
                 // would not catch this case; the total has to be counted.
                 for (int i = 0; i < 20000; ++i) {
                     lines += "X-Filler: y\r\n";
                 }
                 return lines;
             }(),
         Status::kFailed},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since the cases share one check.
        SCOPED_TRACE(c.name);
        CProxyHandshake h(PROXY_HTTP, "", "", false);
        h.Begin(Resolved(1));
        Bytes toSend;
        // The endless replies never contain the blank line that ends the headers, so kFailed can
        // come just from the limit and not from the end of the input.
        EXPECT_EQ(h.Feed(B(c.reply), toSend), c.status);
    }
}

}  // namespace
}  // namespace kelt::net
