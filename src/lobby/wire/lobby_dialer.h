#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>

#include "lobby/wire/keepalive.h"
#include "lobby/wire/tls.h"
#include "lobby/wire/wire_connection.h"

namespace kelt::lobby::wire {

// Where a hall or a server finds its lobby, and the certificate it trusts there.
struct LobbyEndpoint {
    std::string host;
    int port = 0;
    std::string fingerprint;  // SHA-256 of the lobby's certificate, 64 hex digits
    Keepalive keepalive;      // how soon a lobby gone from the network is noticed
};

// Opens TLS connections to one lobby, accepting only the pinned certificate. The dialer
// must outlive its connections (they use its TLS context). It keeps the newest TLS session
// the lobby gave (in memory, for the dialer's life) and offers it on the next connection,
// so a reconnect, even to a restarted lobby, resumes instead of shaking hands in full.
class CLobbyDialer {
public:
    CLobbyDialer(asio::io_context& io, LobbyEndpoint endpoint);
    ~CLobbyDialer() { Close(); }
    CLobbyDialer(const CLobbyDialer&) = delete;
    CLobbyDialer& operator=(const CLobbyDialer&) = delete;

    // Resolves, connects and shakes hands; then handlers.onReady. Every failure ends in
    // handlers.onClosed with its reason (kCertificateMismatchText for a wrong certificate).
    void Connect(CWireConnection::Handlers handlers);
    const std::shared_ptr<CWireConnection>& Connection() const { return connection_; }
    // Whether the current connection resumed an earlier TLS session.
    bool Resumed() const { return connection_ && connection_->Resumed(); }
    // The local address to connect from (a host with several); empty: the system's choice.
    void SetSourceAddress(std::string address) { sourceAddress_ = std::move(address); }
    void Close();

private:
    asio::io_context& io_;
    LobbyEndpoint endpoint_;
    std::string sourceAddress_;
    std::shared_ptr<PinCheck> pin_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    asio::ip::tcp::resolver resolver_;
    std::shared_ptr<CWireConnection> connection_;
    TlsSession session_;  // the newest one the lobby gave, to resume with
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelt::lobby::wire
