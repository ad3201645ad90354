#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>
#include <vector>

#include "lobby/wire/keepalive.h"
#include "lobby/wire/lobby_address.h"
#include "lobby/wire/tls.h"
#include "lobby/wire/wire_connection.h"
#include "platform/status.h"

namespace kelt::lobby::wire {

// Where a hall or a server finds its lobby, and the certificate it trusts there.
struct LobbyEndpoint {
    std::string host;
    int port = 0;
    std::string fingerprint;  // SHA-256 of the lobby's certificate, 64 hex digits
    Keepalive keepalive;      // how soon a lobby gone from the network is noticed
    // The platform's other lobbies (a standby that takes over when the first dies), tried in
    // turn when the one last reached cannot be.
    std::vector<LobbyAddress> alternates = {};
};

// Fills the endpoint from settings: `hosts` names one lobby or several separated by commas,
// each HOST or HOST:PORT (an IPv6 address in brackets), with `defaultPort` where none is
// given; `fingerprints` the certificate of each, in the same order and separated the same way.
// Fails with the reason when the lists do not pair up.
platform::Status ParseLobbyList(const std::string& hosts, int defaultPort,
                                const std::string& fingerprints, LobbyEndpoint* endpoint);
// The same as a list, the first lobby first.
platform::Result<std::vector<LobbyAddress>> ParseLobbyAddresses(const std::string& hosts,
                                                                int defaultPort,
                                                                const std::string& fingerprints);

// Opens TLS connections to a lobby, accepting only a pinned certificate. With several lobbies
// it tries each in turn, starting with the one last reached, before it reports a failure. The
// dialer must outlive its connections (they use its TLS context). It keeps the newest TLS
// session a lobby gave (in memory, for the dialer's life) and offers it on the next connection
// to that lobby, so a reconnect, even to a restarted lobby, resumes instead of shaking hands
// in full.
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
    // The lobby of the connection (or of the last one made).
    const LobbyAddress& Current() const { return addresses_[current_]; }
    // The local address to connect from (a host with several); empty: the system's choice.
    void SetSourceAddress(std::string address) { sourceAddress_ = std::move(address); }
    void Close();

    // How long one lobby of several may take to answer before the next is tried.
    static constexpr int kAttemptSeconds = 5;

private:
    struct Attempt;
    void Try(const std::shared_ptr<Attempt>& attempt);
    void Fail(const std::shared_ptr<Attempt>& attempt, const std::string& why);

    asio::io_context& io_;
    Keepalive keepalive_;
    std::vector<LobbyAddress> addresses_;
    size_t current_ = 0;
    std::string sourceAddress_;
    std::shared_ptr<PinCheck> pin_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer attemptTimer_;
    std::shared_ptr<asio::ip::tcp::socket> socket_;
    std::shared_ptr<CWireConnection> connection_;
    TlsSession session_;  // the newest one a lobby gave, to resume with
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelt::lobby::wire
