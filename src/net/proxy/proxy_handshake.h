#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelt::net {

// The byte-level handshake of one proxy kind, free of sockets so that every exchange can be
// checked byte by byte. The driver sends Begin()'s bytes once the TCP connection to the
// proxy stands, then reads at most BytesWanted() bytes at a time and feeds them in, sending
// whatever Feed asks it to. Reading no more than asked leaves the first bytes of the
// tunnelled stream in the socket.
class CProxyHandshake {
public:
    enum class Status { kNeedMore, kOpen, kFailed };

    struct Target {
        std::string host;                  // the host text as given
        uint16_t port = 0;                 // host byte order
        bool resolved = false;             // address holds the IPv4 address
        std::array<uint8_t, 4> address{};  // network byte order
    };

    // useAuthentication applies to SOCKS 5 and HTTP; an empty user and password still count.
    CProxyHandshake(int32_t type, std::string user, std::string password, bool useAuthentication);

    // The first message of the kind, or nothing for an unknown kind (which then fails).
    std::vector<uint8_t> Begin(const Target& target);
    size_t BytesWanted() const;
    Status Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& toSend);

    int step() const { return step_; }
    Status status() const { return status_; }

private:
    Status FeedSocks4();
    Status FeedSocks5(std::vector<uint8_t>& toSend);
    Status FeedHttp();
    std::vector<uint8_t> Socks5Request() const;
    std::vector<uint8_t> Socks5SubNegotiation() const;
    std::vector<uint8_t> HttpRequest() const;
    Status Fail();
    Status Open();

    int32_t type_;
    std::string user_;
    std::string password_;
    bool useAuthentication_;
    Target target_;
    int step_ = 0;
    Status status_ = Status::kNeedMore;
    size_t expected_ = 0;         // bytes of the reply being collected
    std::vector<uint8_t> reply_;  // collected so far
    bool httpStatusJudged_ = false;
};

}  // namespace kelt::net
