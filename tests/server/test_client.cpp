/*
 * Drives one client connection to a server on the loopback address, using the same peer and codec
 * for what it sends and what it receives. Connect or ConnectTls comes first. Incoming bytes are
 * then read only while a call is running: ReadOnce decodes them and sorts the results into a
 * single reply slot and a queue of notes. Request waits for the slot, WaitFor searches the queue,
 * and Pump just lets both fill. ClosedByPeer alone bypasses the decoding.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "net/frames.h"
#include "net/nxl_buffer.h"

namespace kelt::server::testing {

// The codec is built from the member key_, so key_ must be declared before codec_ in the class. An
// empty key also drops the cipher flag to 0.
CTestClient::CTestClient(const std::vector<uint8_t>& key, int32_t compressionFlags)
    : key_(key), codec_(key_, 128, key_.empty() ? 0 : net::NXL_CIPHER_AES, compressionFlags) {}

CTestClient::~CTestClient() {
    Close();
}

bool CTestClient::Connect(int port, bool greet, const char* fromAddress) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Must precede connect: TCP agrees on window scaling in the handshake, from the buffer size
    // set by then.
    if (receiveBuffer_ > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    }
    if (fromAddress) {
        sockaddr_in from{};
        // The port stays zero, so the system picks a free one and only the source address is
        // fixed.
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, fromAddress, &from.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    return !greet || Greet();
}

bool CTestClient::Greet() {
    net::CNxlBuffer greeting;
    net::BuildGreeting(reinterpret_cast<const uint8_t*>(net::kNxlGreetingText),
                       net::kNxlGreetingLength, greeting);
    return SendRaw(greeting.Data(), greeting.Size());
}

bool CTestClient::ConnectTls(int port, const std::string& pinHex, bool* pinMismatch) {
    if (!Connect(port, false)) {
        return false;
    }
    net::tls::CTlsRelay::Started tls =
        net::tls::CTlsRelay::Start(platform::CUniqueFd(fd_), {.pinHex = pinHex});
    // The relay's side owns the descriptor now; keeping the number would make a later Close close
    // it a second time.
    fd_ = -1;
    if (pinMismatch != nullptr) {
        *pinMismatch = tls.pinMismatch;
    }
    if (!tls.relay) {
        return false;
    }
    relay_ = std::move(tls.relay);
    // From here on fd_ is the relay's plain end, so the other methods work unchanged over TLS.
    fd_ = tls.appSocket.Release();
    return Greet();
}

// May be called repeatedly. Notes and a reply already decoded survive it, so WaitFor can still
// hand out a queued note afterwards.
void CTestClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    relay_.reset();
}

bool CTestClient::SendRaw(const uint8_t* data, size_t size) {
    while (size > 0 && fd_ >= 0) {
        // A send may take only part: of 10000 bytes with 8192 taken, the next round sends 1808.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

bool CTestClient::ReadOnce(int timeoutMs) {
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0) {
        // Silence until the timeout counts as success; false means that polling or the connection
        // failed.
        return ready == 0;
    }
    uint8_t buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        Close();
        return false;
    }
    net::CNxlDeliveries deliveries;
    if (!peer_.Receive(buffer, static_cast<size_t>(n), codec_, deliveries)) {
        Close();
        return false;
    }
    for (net::NxlDelivery& d : deliveries) {
        if (d.isReply) {
            reply_ = std::move(d.record);
        } else {
            notes_.push_back(std::move(d.record));
        }
    }
    return true;
}

// Waits in slices of 10 ms, so on a quiet connection a timeout of 25 ms ends after about 30.
bool CTestClient::Pump(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
        if (!ReadOnce(10)) {
            return false;
        }
    }
    return fd_ >= 0;
}

bool CTestClient::Request(int32_t id, const std::vector<uint8_t>& data, int32_t* code,
                          std::vector<uint8_t>* reply, int timeoutMs) {
    net::MessageRecord record;
    record.header.SetRequestId(id);
    record.data = data;
    net::CNxlBuffer frames;
    // A reply left from an earlier exchange would otherwise end the wait below at once.
    reply_.reset();
    if (!peer_.BuildMessageFrames(record, codec_, true, true, frames) ||
        !SendRaw(frames.Data(), frames.Size())) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reply_ && std::chrono::steady_clock::now() < end) {
        if (!ReadOnce(20)) {
            return false;
        }
    }
    if (!reply_) {
        return false;
    }
    *code = reply_->RequestId();
    if (reply) {
        *reply = reply_->data;
    }
    peer_.SetExpectedReply(0);
    return true;
}

bool CTestClient::Send(int32_t id, const std::vector<uint8_t>& data) {
    net::MessageRecord record;
    record.header.SetRequestId(id);
    record.data = data;
    net::CNxlBuffer frames;
    return peer_.BuildMessageFrames(record, codec_, false, true, frames) &&
           SendRaw(frames.Data(), frames.Size());
}

// Gathers the frames of all messages before sending, so they leave back to back, and waits for no
// reply.
bool CTestClient::SendMany(int32_t id, const std::vector<uint8_t>& data, int count) {
    net::MessageRecord record;
    record.header.SetRequestId(id);
    record.data = data;
    net::CNxlBuffer frames;
    for (int i = 0; i < count; ++i) {
        if (!peer_.BuildMessageFrames(record, codec_, true, true, frames)) {
            return false;
        }
    }
    return SendRaw(frames.Data(), frames.Size());
}

// What arrives is thrown away undecoded, so notes and replies still in transit are lost. A
// connection already closed on this side also gives true.
bool CTestClient::ClosedByPeer(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[65536];
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            Close();  // end of stream or reset: closed
        }
    }
    return true;
}

// The queue is searched before the clock is checked, so a timeout of 0 still finds a note already
// received. The oldest match is removed; others keep their order.
std::optional<net::MessageRecord> CTestClient::WaitFor(int32_t id, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        for (auto it = notes_.begin(); it != notes_.end(); ++it) {
            if (it->RequestId() == id) {
                net::MessageRecord r = std::move(*it);
                notes_.erase(it);
                return r;
            }
        }
        if (std::chrono::steady_clock::now() >= end || !ReadOnce(20)) {
            return std::nullopt;
        }
    }
}

}  // namespace kelt::server::testing
