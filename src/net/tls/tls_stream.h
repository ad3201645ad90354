#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/tls/tls_context.h"

namespace kelt::net::tls {

// One TLS session over a non-blocking socket the caller owns and waits on: every call does
// what it can now and says what the socket must become ready for before the next try.
class CTlsStream {
public:
    enum class Status { kDone, kWantRead, kWantWrite, kClosed, kBroken };
    struct Result {
        Status status = Status::kBroken;
        size_t bytes = 0;
    };

    // Null when OpenSSL cannot make the session.
    static std::unique_ptr<CTlsStream> ForServer(SSL_CTX* context, int fd);
    static std::unique_ptr<CTlsStream> ForClient(SSL_CTX* context, int fd);

    Result Handshake();
    Result Read(uint8_t* data, size_t size);
    // Retried after kWantWrite with at least the same bytes (they may have moved).
    Result Write(const uint8_t* data, size_t size);
    // Bytes already deciphered, or a record received but not yet opened: read again before
    // waiting on the socket.
    bool HasPending() const;
    // Sends the close notice once, without waiting.
    void Shutdown();
    // The fingerprint of the peer's certificate (empty without one).
    std::string PeerFingerprint() const;
    bool PeerMatchesPin(const std::string& pinHex) const;

private:
    explicit CTlsStream(SslPtr ssl) : ssl_(std::move(ssl)) {}
    Result Finish(int rc, size_t bytes);

    SslPtr ssl_;
    bool shutDown_ = false;
};

}  // namespace kelt::net::tls
