/*
 * Speaks the client side of SOCKS 4/4A, SOCKS 5 and HTTP CONNECT as a state machine over plain
 * bytes. Begin stores the target, builds the first message and sets how long a reply to expect;
 * Feed then passes the answer byte by byte to the parser of the type until Open or Fail settles
 * the status. The parsers share reply_, expected_ and step_, and SOCKS 5 hands further messages
 * back through toSend. Feed before Begin fails, because step_ is still 0. Begin resets neither
 * status_ nor httpStatusJudged_, so each attempt needs a fresh object.
 */
#include "net/proxy/proxy_handshake.h"

#include <algorithm>
#include <string_view>

#include "net/proxy/base64.h"
#include "net/proxy/proxy_settings.h"

namespace kelt::net {

namespace {

// High byte first, as the SOCKS messages need it: port 1080 (0x0438) goes out as 04 38.
void AppendPort(std::vector<uint8_t>& out, uint16_t port) {
    out.push_back(uint8_t(port >> 8));
    out.push_back(uint8_t(port & 0xff));
}

void AppendText(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

constexpr std::string_view kHttpPrefix = "HTTP/";
// A proxy's answer to CONNECT is a status line and a few headers.
constexpr size_t kMaxHttpReply = 8192;

}  // namespace

CProxyHandshake::CProxyHandshake(int32_t type, std::string user, std::string password,
                                 bool useAuthentication)
    : type_(type),
      user_(std::move(user)),
      password_(std::move(password)),
      useAuthentication_(useAuthentication) {}

std::vector<uint8_t> CProxyHandshake::Begin(const Target& target) {
    // Kept beyond this call because SOCKS 5 names its target only after the proxy has chosen a
    // method.
    target_ = target;
    reply_.clear();
    std::vector<uint8_t> out;
    out.reserve(16 + target_.host.size());
    switch (type_) {
        case PROXY_SOCKS4:
        case PROXY_SOCKS4A:
            out.push_back(4);
            out.push_back(1);
            AppendPort(out, target_.port);
            // With an address the request is 9 bytes: version, command, port (2), address (4) and
            // the zero that ends an empty user id.
            if (target_.resolved) {
                out.insert(out.end(), target_.address.begin(), target_.address.end());
                out.push_back(0);
            } else {
                out.insert(out.end(), {0, 0, 0, 1, 0});
                AppendText(out, target_.host);
                out.push_back(0);
            }
            expected_ = 8;
            break;
        case PROXY_SOCKS5:
            // The second byte counts the methods offered: user/password (2) and none (0) with
            // authentication, otherwise just none.
            out = useAuthentication_ ? std::vector<uint8_t>{5, 2, 2, 0}
                                     : std::vector<uint8_t>{5, 1, 0};
            expected_ = 2;
            break;
        case PROXY_HTTP:
            out = HttpRequest();
            expected_ = 1;
            break;
        default:
            Fail();
            return {};
    }
    step_ = 1;
    return out;
}

size_t CProxyHandshake::BytesWanted() const {
    if (status_ != Status::kNeedMore || step_ == 0)
        return 0;
    // An HTTP reply doesn't announce its length, so a larger read could swallow the first bytes of
    // the tunnelled stream.
    if (type_ == PROXY_HTTP)
        return 1;
    // Can't wrap below zero: as soon as reply_ reaches expected_, the SOCKS parsers clear it,
    // raise expected_ or settle the status.
    return expected_ - reply_.size();
}

CProxyHandshake::Status CProxyHandshake::Feed(std::span<const uint8_t> bytes,
                                              std::vector<uint8_t>& toSend) {
    // Cleared first so that the driver never sends an earlier message twice.
    toSend.clear();
    if (status_ != Status::kNeedMore)
        return status_;
    if (step_ == 0)
        return Fail();
    for (uint8_t byte : bytes) {
        if (status_ != Status::kNeedMore)
            break;  // nothing past the handshake is taken
        reply_.push_back(byte);
        switch (type_) {
            case PROXY_SOCKS4:
            case PROXY_SOCKS4A:
                FeedSocks4();
                break;
            case PROXY_SOCKS5:
                FeedSocks5(toSend);
                break;
            case PROXY_HTTP:
                FeedHttp();
                break;
            default:
                Fail();
        }
    }
    return status_;
}

CProxyHandshake::Status CProxyHandshake::FeedSocks4() {
    if (reply_.size() < expected_)
        return status_;
    // Code 90 is SOCKS 4's "request granted"; another code is a refusal.
    return reply_[0] == 0 && reply_[1] == 90 ? Open() : Fail();
}

CProxyHandshake::Status CProxyHandshake::FeedSocks5(std::vector<uint8_t>& toSend) {
    if (reply_.size() < expected_)
        return status_;
    switch (step_) {
        case 1:
            if (reply_[0] != 5)
                return Fail();
            // Method 0 skips the password exchange, so step_ goes from 1 straight to 3.
            if (reply_[1] == 0) {
                toSend = Socks5Request();
                step_ = 3;
            } else if (reply_[1] == 2 && useAuthentication_) {
                toSend = Socks5SubNegotiation();
                step_ = 2;
            } else {
                return Fail();
            }
            break;
        case 2:
            if (reply_[1] != 0)
                return Fail();
            toSend = Socks5Request();
            step_ = 3;
            break;
        case 3:
            // Five bytes are enough to learn the full length, since byte 4 is the length when the
            // address is a name. The total is 4 bytes of head, the address and 2 of port: 10 for
            // IPv4, 22 for IPv6, and 18 for an 11-byte name (7 + 11). The smallest total is 7, so
            // this block runs once and the next full reply opens the tunnel.
            if (expected_ == 5) {
                if (reply_[0] != 5 || reply_[1] != 0)
                    return Fail();
                // Address type 1: IPv4; 4: IPv6 (16 bytes); otherwise a name of byte 4's length.
                if (reply_[3] == 1) {
                    expected_ = 10;
                } else if (reply_[3] == 4) {
                    expected_ = 22;
                } else {
                    expected_ = 7 + size_t(reply_[4]);
                }
                if (reply_.size() < expected_)
                    return status_;
            }
            return Open();
        default:
            return Fail();
    }
    reply_.clear();
    // The request's reply is first read up to its fifth byte; the password reply is 2 bytes.
    expected_ = step_ == 3 ? 5 : 2;
    return status_;
}

// Called once per byte: it looks only at the bytes just added, so a long reply costs linear
// time, and a reply longer than any proxy's answer fails.
CProxyHandshake::Status CProxyHandshake::FeedHttp() {
    const size_t n = reply_.size();
    if (n > kMaxHttpReply) {
        return Fail();
    }
    // Checks the prefix as it arrives, so a peer that doesn't speak HTTP fails at its first wrong
    // byte. It also guarantees at least 6 bytes below, which keeps n - 4 in range.
    if (n <= kHttpPrefix.size()) {
        return reply_[n - 1] == static_cast<uint8_t>(kHttpPrefix[n - 1]) ? status_ : Fail();
    }
    if (reply_[n - 1] != '\n' || reply_[n - 2] != '\r') {
        return status_;
    }
    if (!httpStatusJudged_) {  // the status line just ended: judge it once
        httpStatusJudged_ = true;
        const std::string_view line(reinterpret_cast<const char*>(reply_.data()), n - 2);
        const size_t blank = line.find(' ');
        // Takes the first digit after the blank: "HTTP/1.1 200 OK" has its blank at 8 and '2' at
        // 9, while a 407 fails here.
        if (blank == std::string_view::npos || blank + 1 >= line.size() || line[blank + 1] != '2') {
            return Fail();
        }
        return status_;
    }
    // CR LF CR LF is the blank line that ends the headers; the next byte already belongs to the
    // tunnel.
    if (reply_[n - 3] == '\n' && reply_[n - 4] == '\r') {
        return Open();
    }
    return status_;
}

std::vector<uint8_t> CProxyHandshake::Socks5Request() const {
    std::vector<uint8_t> out;
    out.reserve(7 + 255);
    out.insert(out.end(), {5, 1, 0});
    if (target_.resolved) {
        out.push_back(1);
        out.insert(out.end(), target_.address.begin(), target_.address.end());
    } else {
        out.push_back(3);
        // The length field is one byte, so length and text are both cut at 255 to stay in
        // agreement.
        out.push_back(uint8_t(std::min<size_t>(target_.host.size(), 255)));
        AppendText(out, std::string_view(target_.host).substr(0, 255));
    }
    AppendPort(out, target_.port);
    return out;
}

// User "ab" with password "c" gives 1, 2, 'a', 'b', 1, 'c'. Each text is cut at 255 to match its
// one-byte length.
std::vector<uint8_t> CProxyHandshake::Socks5SubNegotiation() const {
    const std::string_view user = std::string_view(user_).substr(0, 255);
    const std::string_view password = std::string_view(password_).substr(0, 255);
    std::vector<uint8_t> out;
    out.reserve(3 + user.size() + password.size());
    out.push_back(1);
    out.push_back(uint8_t(user.size()));
    AppendText(out, user);
    out.push_back(uint8_t(password.size()));
    AppendText(out, password);
    return out;
}

std::vector<uint8_t> CProxyHandshake::HttpRequest() const {
    const std::string hostPort = target_.host + ":" + std::to_string(target_.port);
    std::string request = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n";
    if (useAuthentication_) {
        const std::string credentials = Base64Encode(user_ + ":" + password_);
        request += "Authorization: Basic " + credentials + "\r\n";
        request += "Proxy-Authorization: Basic " + credentials + "\r\n";
    }
    request += "\r\n";
    return {request.begin(), request.end()};
}

// Resets step_ as well, so a driver that wants to report the failing step must read step() before
// it feeds the bytes.
CProxyHandshake::Status CProxyHandshake::Fail() {
    reply_.clear();
    step_ = 0;
    return status_ = Status::kFailed;
}

CProxyHandshake::Status CProxyHandshake::Open() {
    reply_.clear();
    step_ = 0;
    return status_ = Status::kOpen;
}

}  // namespace kelt::net
