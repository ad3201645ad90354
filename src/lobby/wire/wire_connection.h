#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "lobby/wire/frame_codec.h"
#include "lobby/wire/tls.h"
#include "platform/unique_fd.h"

namespace kelt::lobby::wire {

// One TLS connection of the lobby protocol, on one io_context thread: the handshake (with a
// time limit), frames read into envelopes, a bounded queue of frames written in order. Used
// by the lobby for each hall and server, and by halls and servers for their lobby.
// OpenSSL works on the socket itself (asio only waits for readiness), and idle connections
// give their record buffers back: a lobby holds many connections that are idle nearly always.
class CWireConnection : public std::enable_shared_from_this<CWireConnection> {
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

public:
    // A connection whose TLS handshake is done, taken off the context it was made on: its
    // descriptor and TLS state, to go on as a connection of another context (the lobby shakes
    // hands on threads of their own and talks on its network thread).
    struct Established {
        platform::CUniqueFd fd;
        asio::ip::tcp::socket::protocol_type protocol = asio::ip::tcp::v4();
        std::unique_ptr<SSL, SslFree> ssl;
        std::string remote;
    };

    struct Handlers {
        std::function<void()> onReady;                     // handshake done
        std::function<void(Envelope&&)> onMessage;         // one well-formed envelope
        std::function<void(const std::string&)> onClosed;  // once, with the reason
    };

    CWireConnection(asio::ip::tcp::socket socket, asio::ssl::context& context);
    // Ready from the start: Start calls onReady and reads what TLS already holds.
    CWireConnection(asio::io_context& io, Established&& established);
    ~CWireConnection();
    CWireConnection(const CWireConnection&) = delete;
    CWireConnection& operator=(const CWireConnection&) = delete;

    void Start(asio::ssl::stream_base::handshake_type side, Handlers handlers);
    void Send(const Envelope& envelope);
    // Ends the connection once what is queued has been written (or at once with now).
    void Close(const std::string& why, bool now = false);
    bool IsOpen() const { return !closed_; }
    // From onReady, before anything else: the connection lets go of its descriptor and TLS
    // state (it is closed from then on, without telling onClosed).
    Established Release();
    const std::string& RemoteAddress() const { return remote_; }
    // Before Start, on a client: offers the session of an earlier connection to be resumed;
    // the peer may take it up or shake hands in full.
    void OfferSession(const TlsSession& session);
    // The newest session the peer gave on this connection (none until its ticket came).
    const TlsSession& LatestSession() const { return latestSession_; }
    // Whether the handshake resumed an earlier session.
    bool Resumed() const;

    static constexpr size_t kMaxQueuedBytes = 1 << 20;
    static constexpr int kHandshakeSeconds = 10;

private:
    enum class Want { kNothing, kRead, kWrite, kFailed, kClosed };

    void Handshake();
    void BecomeReady();  // onReady, then reading and writing
    void Pump();         // reads what is there, writes what is queued, waits for what blocks
    Want ReadSome();
    Want WriteSome();
    void WaitFor(asio::ip::tcp::socket::wait_type type);
    Want Classify(int result);
    void Finish(const std::string& why);

    asio::ip::tcp::socket socket_;
    TlsSession latestSession_;  // before ssl_: the SSL points at it until freed
    std::unique_ptr<SSL, SslFree> ssl_;
    bool waitingRead_ = false;
    bool waitingWrite_ = false;
    bool server_ = false;
    std::string failure_;
    asio::steady_timer handshakeTimer_;
    Handlers handlers_;
    CFrameReader reader_;
    // A list, not a deque: an empty list holds no memory, and most connections are idle with
    // nothing queued (a deque keeps a block of its own from its construction on).
    std::list<std::string> queue_;
    size_t queuedBytes_ = 0;
    size_t frontSent_ = 0;  // bytes of queue_.front() already taken by TLS
    bool ready_ = false;
    bool closing_ = false;
    bool closed_ = false;
    std::string closeReason_;
    std::string remote_;
};

}  // namespace kelt::lobby::wire
