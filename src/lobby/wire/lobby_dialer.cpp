/*
 * Reads lists of lobbies from settings and keeps a client connected to one of them. Connect starts
 * an Attempt at the lobby last tried; Try resolves, connects and starts the TLS handshake, and a
 * failure before the connection is ready goes through Fail, which moves on to the next lobby or,
 * after a full round, reports to the caller. The stages share resolver_, socket_, connection_ and
 * attemptTimer_. Close cancels them and replaces alive_, which tells callbacks still queued that
 * their attempt is obsolete.
 */
#include "lobby/wire/lobby_dialer.h"

#include <algorithm>
#include <cctype>

namespace kelt::lobby::wire {

namespace {

// Brings different spellings of one fingerprint to the same text: "AB:CD" becomes "abcd".
std::string NormalPin(std::string pin) {
    std::erase(pin, ':');
    std::transform(pin.begin(), pin.end(), pin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return pin;
}

// Empty items are kept, since hosts and fingerprints are paired by position: "a,,b" gives three
// items, and an empty text gives one empty item.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The <= lets a trailing comma yield its empty item. For "a," the second round starts at 2,
    // the text's size; the next start, 3, ends the loop.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        items.push_back(first == std::string::npos ? std::string()
                                                   : item.substr(first, last - first + 1));
        start = comma + 1;
    }
    return items;
}

}  // namespace

platform::Result<std::vector<LobbyAddress>> ParseLobbyAddresses(const std::string& hosts,
                                                                int defaultPort,
                                                                const std::string& fingerprints) {
    const std::vector<std::string> hostList = SplitList(hosts);
    const std::vector<std::string> pinList = SplitList(fingerprints);
    if (hostList.size() != pinList.size()) {
        return platform::Status::Fail("the lobbies (" + std::to_string(hostList.size()) +
                                      ") and their fingerprints (" +
                                      std::to_string(pinList.size()) + ") do not pair up");
    }
    std::vector<LobbyAddress> addresses;
    for (size_t i = 0; i < hostList.size(); ++i) {
        LobbyAddress address;
        if (!ParseHostPort(hostList[i], defaultPort, &address)) {
            return platform::Status::Fail("no lobby address: \"" + hostList[i] + "\"");
        }
        address.fingerprint = pinList[i];
        // Only a missing fingerprint is refused here; its length and digits are not looked at.
        if (address.fingerprint.empty()) {
            return platform::Status::Fail("the lobby " + hostList[i] + " has no fingerprint");
        }
        addresses.push_back(std::move(address));
    }
    return addresses;
}

platform::Status ParseLobbyList(const std::string& hosts, int defaultPort,
                                const std::string& fingerprints, LobbyEndpoint* endpoint) {
    auto addresses = ParseLobbyAddresses(hosts, defaultPort, fingerprints);
    if (!addresses) {
        return addresses.GetStatus();
    }
    // The list has at least one address here: SplitList returns at least one item, and an item
    // that does not parse fails the call. On failure the endpoint is left unchanged.
    endpoint->host = addresses->front().host;
    endpoint->port = addresses->front().port;
    endpoint->fingerprint = addresses->front().fingerprint;
    endpoint->alternates.assign(addresses->begin() + 1, addresses->end());
    return {};
}

// One connection attempt to one lobby of the list: over once it failed or became ready.
struct CLobbyDialer::Attempt {
    // Shared by the successive attempts of one Connect, so whichever is last reports to the same
    // caller.
    std::shared_ptr<CWireConnection::Handlers> handlers;
    size_t index = 0;
    size_t tried = 1;  // lobbies tried in this Connect, this one included
    // Carried from lobby to lobby, so a wrong certificate at the first is still reported when the
    // last one fails for another reason.
    bool mismatchSeen = false;
    bool ready = false;
    bool over = false;
};

CLobbyDialer::CLobbyDialer(asio::io_context& io, LobbyEndpoint endpoint)
    : io_(io),
      keepalive_(endpoint.keepalive),
      pin_(std::make_shared<PinCheck>()),
      resolver_(io),
      attemptTimer_(io) {
    // The endpoint's own lobby gets index 0 and the alternates follow in their order; current_ and
    // Attempt::index refer to this list.
    addresses_.push_back({endpoint.host, endpoint.port, endpoint.fingerprint});
    addresses_.insert(addresses_.end(), endpoint.alternates.begin(), endpoint.alternates.end());
    std::vector<std::string> pins;
    for (LobbyAddress& address : addresses_) {
        address.fingerprint = NormalPin(address.fingerprint);
        pins.push_back(address.fingerprint);
    }
    // One TLS context serves the connections to every lobby, so it is given all the pins.
    MakePinnedClientContext(tls_, std::move(pins), pin_);
}

void CLobbyDialer::Connect(CWireConnection::Handlers handlers) {
    // Ends what an earlier Connect left running and saves its TLS session for this one.
    Close();
    auto attempt = std::make_shared<Attempt>();
    attempt->handlers = std::make_shared<CWireConnection::Handlers>(std::move(handlers));
    attempt->index = current_;
    Try(attempt);
}

void CLobbyDialer::Fail(const std::shared_ptr<Attempt>& attempt, const std::string& why) {
    // The timer and the connection can both report the same attempt; only the first report counts.
    if (attempt->over) {
        return;
    }
    attempt->over = true;
    attemptTimer_.cancel();
    const bool mismatch = attempt->mismatchSeen || why == kCertificateMismatchText;
    // With three lobbies and a start at index 2, the order is 2, 0, 1. The third failure has tried
    // at 3 and goes to the caller.
    if (attempt->tried < addresses_.size()) {
        if (connection_) {
            // over is already set, so if this Close calls onClosed, Fail returns at once instead
            // of starting a second next attempt.
            connection_->Close("trying the next lobby", true);
            connection_.reset();
        }
        // The copy keeps the handlers and the count of lobbies tried. It also copies over as true,
        // so that has to be cleared below.
        auto next = std::make_shared<Attempt>(*attempt);
        next->index = (attempt->index + 1) % addresses_.size();
        ++next->tried;
        next->mismatchSeen = mismatch;
        next->over = false;
        Try(next);
        return;
    }
    // A lobby that showed a certificate none of ours matches is said before any other reason.
    if (attempt->handlers->onClosed) {
        attempt->handlers->onClosed(mismatch ? kCertificateMismatchText : why);
    }
}

void CLobbyDialer::Try(const std::shared_ptr<Attempt>& attempt) {
    // The flag is shared by all attempts. Left set, it would blame this lobby for the certificate
    // of the one before.
    pin_->mismatch = false;
    current_ = attempt->index;
    const LobbyAddress& address = addresses_[attempt->index];
    // Expires when Close replaces alive_. Cancelling does not recall a completion that is already
    // queued, so the callbacks test this before they use the dialer.
    std::weak_ptr<bool> alive = alive_;
    // A wrong certificate ends the handshake: the reason given is the pin's. Closed by Close,
    // the attempt tries no other lobby.
    auto onClosed = [this, alive, pin = pin_, attempt](const std::string& why) {
        // Once ready, a lost connection is reported to the caller and no other lobby is tried;
        // connecting again is up to the caller.
        if (attempt->ready || alive.expired()) {
            attempt->over = true;
            if (attempt->handlers->onClosed) {
                attempt->handlers->onClosed(why);
            }
            return;
        }
        Fail(attempt, pin->mismatch ? kCertificateMismatchText : why);
    };
    if (addresses_.size() > 1) {
        // One lobby of several that does not answer (its machine gone) must not hold up the
        // others for the system's whole connect timeout.
        attemptTimer_.expires_after(std::chrono::seconds(kAttemptSeconds));
        attemptTimer_.async_wait([this, alive, attempt](const asio::error_code& ec) {
            // A cancelled wait arrives with ec set. One that had already expired when it was
            // cancelled arrives without, hence the tests of over and ready.
            if (ec || alive.expired() || attempt->over || attempt->ready) {
                return;
            }
            // The cancelled operations complete later with an error; by then Fail has set over and
            // their callbacks return.
            resolver_.cancel();
            if (socket_) {
                asio::error_code ignored;
                socket_->close(ignored);
            }
            Fail(attempt,
                 "the lobby did not answer within " + std::to_string(kAttemptSeconds) + " s");
        });
    }
    resolver_.async_resolve(
        address.host, std::to_string(address.port),
        [this, alive, attempt, onClosed](const asio::error_code& ec,
                                         asio::ip::tcp::resolver::results_type results) {
            if (alive.expired() || attempt->over) {
                return;
            }
            if (ec) {
                onClosed("cannot find " + addresses_[attempt->index].host + ": " + ec.message());
                return;
            }
            auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
            // Kept as a member too, so that the timer and Close can close the socket while it is
            // still connecting.
            socket_ = socket;
            auto connected = [this, alive, attempt, onClosed, socket](const asio::error_code& cec) {
                if (alive.expired() || attempt->over) {
                    return;
                }
                if (cec) {
                    onClosed("cannot connect to the lobby: " + cec.message());
                    return;
                }
                // Done before the socket is moved into the connection. A refused option is not
                // treated as an error.
                ApplyKeepalive(*socket, keepalive_);
                connection_ = std::make_shared<CWireConnection>(std::move(*socket), tls_);
                socket_.reset();
                // The saved session may come from another lobby of the list, so it is tested
                // against this lobby's fingerprint. In a resumed handshake the server does not
                // send its certificate again.
                if (ResumableWithPin(session_, addresses_[attempt->index].fingerprint)) {
                    connection_->OfferSession(session_);
                }
                CWireConnection::Handlers h;
                h.onReady = [this, attempt] {
                    // Set before the caller's handler runs, so that a close from inside that
                    // handler counts as the end of a ready connection and not as a failed attempt.
                    attempt->ready = true;
                    attemptTimer_.cancel();
                    if (attempt->handlers->onReady) {
                        attempt->handlers->onReady();
                    }
                };
                h.onMessage = [attempt](Envelope&& e) {
                    if (attempt->handlers->onMessage) {
                        attempt->handlers->onMessage(std::move(e));
                    }
                };
                // Serves both phases: a failed handshake leads on to the next lobby, a loss after
                // onReady goes to the caller.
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
            // Each step runs only while the ones before it succeeded, so bec holds the first
            // failure.
            if (!bec) {
                socket->open(target.protocol(), bec);
            }
            if (!bec) {
                // Port 0 lets the system choose the local port.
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
    alive_ = std::make_shared<bool>(true);
    resolver_.cancel();
    // Taken before the connection is dropped below. A connection that has no session leaves the
    // earlier one in place.
    if (connection_ && connection_->LatestSession()) {
        session_ = connection_->LatestSession();
    }
    attemptTimer_.cancel();
    if (socket_) {
        asio::error_code ignored;
        socket_->close(ignored);
        socket_.reset();
    }
    if (connection_) {
        connection_->Close("closed", true);
        connection_.reset();
    }
}

}  // namespace kelt::lobby::wire
