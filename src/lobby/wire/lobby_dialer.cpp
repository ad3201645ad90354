#include "lobby/wire/lobby_dialer.h"

#include <algorithm>
#include <cctype>

namespace kelt::lobby::wire {

CLobbyDialer::CLobbyDialer(asio::io_context& io, LobbyEndpoint endpoint)
    : io_(io), endpoint_(std::move(endpoint)), pin_(std::make_shared<PinCheck>()), resolver_(io) {
    std::string& pin = endpoint_.fingerprint;
    std::erase(pin, ':');
    std::transform(pin.begin(), pin.end(), pin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    MakePinnedClientContext(tls_, pin, pin_);
}

void CLobbyDialer::Connect(CWireConnection::Handlers handlers) {
    Close();
    pin_->mismatch = false;
    auto shared = std::make_shared<CWireConnection::Handlers>(std::move(handlers));
    // A wrong certificate ends the handshake: the reason given is the pin's.
    auto onClosed = [pin = pin_, shared](const std::string& why) {
        if (shared->onClosed) {
            shared->onClosed(pin->mismatch ? kCertificateMismatchText : why);
        }
    };
    std::weak_ptr<bool> alive = alive_;
    resolver_.async_resolve(
        endpoint_.host, std::to_string(endpoint_.port),
        [this, alive, shared, onClosed](const asio::error_code& ec,
                                        asio::ip::tcp::resolver::results_type results) {
            if (alive.expired()) {
                return;
            }
            if (ec) {
                onClosed("cannot find " + endpoint_.host + ": " + ec.message());
                return;
            }
            auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
            auto connected = [this, alive, shared, onClosed, socket](const asio::error_code& cec) {
                if (alive.expired()) {
                    return;
                }
                if (cec) {
                    onClosed("cannot connect to the lobby: " + cec.message());
                    return;
                }
                ApplyKeepalive(*socket, endpoint_.keepalive);
                connection_ = std::make_shared<CWireConnection>(std::move(*socket), tls_);
                if (ResumableWithPin(session_, endpoint_.fingerprint)) {
                    connection_->OfferSession(session_);
                }
                CWireConnection::Handlers h;
                h.onReady = [shared] {
                    if (shared->onReady) {
                        shared->onReady();
                    }
                };
                h.onMessage = [shared](Envelope&& e) {
                    if (shared->onMessage) {
                        shared->onMessage(std::move(e));
                    }
                };
                h.onClosed = onClosed;
                connection_->Start(asio::ssl::stream_base::client, std::move(h));
            };
            if (sourceAddress_.empty()) {
                asio::async_connect(
                    *socket, results,
                    [connected](const asio::error_code& cec, const asio::ip::tcp::endpoint&) {
                        connected(cec);
                    });
                return;
            }
            // Bound first, the socket tries the first address only: a range would reopen it.
            asio::error_code bec;
            const auto source = asio::ip::make_address(sourceAddress_, bec);
            const auto target = results.begin()->endpoint();
            if (!bec) {
                socket->open(target.protocol(), bec);
            }
            if (!bec) {
                socket->bind({source, 0}, bec);
            }
            if (bec) {
                onClosed("cannot connect from " + sourceAddress_ + ": " + bec.message());
                return;
            }
            socket->async_connect(target, connected);
        });
}

void CLobbyDialer::Close() {
    resolver_.cancel();
    if (connection_ && connection_->LatestSession()) {
        session_ = connection_->LatestSession();
    }
    if (connection_) {
        connection_->Close("closed", true);
        connection_.reset();
    }
    alive_ = std::make_shared<bool>(true);
}

}  // namespace kelt::lobby::wire
