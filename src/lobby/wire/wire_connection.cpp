/*
 * Runs one framed TLS connection over a non-blocking socket, calling OpenSSL directly and waiting
 * through asio. Start drives Handshake to its end, BecomeReady reports it, and Pump then reads
 * frames for onMessage and writes the queue. When OpenSSL cannot go on, Classify says what it
 * needs and WaitFor comes back into Handshake or Pump. Once started, a connection ends in Finish,
 * which reports onClosed, or in Release, which hands the socket and TLS state on without a report.
 * Nothing here locks, so calls on one connection must not overlap.
 */
#include "lobby/wire/wire_connection.h"

#include <openssl/err.h>

#include <array>

namespace kelt::lobby::wire {

CWireConnection::CWireConnection(asio::ip::tcp::socket socket, asio::ssl::context& context)
    : socket_(std::move(socket)), handshakeTimer_(socket_.get_executor()) {
    asio::error_code ec;
    const auto endpoint = socket_.remote_endpoint(ec);
    remote_ = ec ? std::string() : endpoint.address().to_string();
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);
    ssl_.reset(SSL_new(context.native_handle()));
    // By now ec holds the result of non_blocking alone. On a blocking socket SSL_read would hold
    // up the whole thread, so ssl_ is dropped instead and Start ends with "no TLS".
    if (ssl_ && !ec) {
        SSL_set_fd(ssl_.get(), socket_.native_handle());
        SSL_set_ex_data(ssl_.get(), SessionSlot(), &latestSession_);
        SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE |
                                     SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                     SSL_MODE_RELEASE_BUFFERS);
    } else {
        ssl_.reset();
    }
}

CWireConnection::CWireConnection(asio::io_context& io, Established&& established)
    : socket_(io), handshakeTimer_(io), ready_(true), remote_(std::move(established.remote)) {
    asio::error_code ec;
    // The descriptor leaves its old owner only once the socket has taken it, so it is closed
    // exactly once. On failure ssl_ stays null and Start reports it.
    socket_.assign(established.protocol, established.fd.Get(), ec);
    if (!ec) {
        (void)established.fd.Release();  // the socket owns it now
        ssl_ = std::move(established.ssl);
        SSL_set_ex_data(ssl_.get(), SessionSlot(), &latestSession_);
    }
}

CWireConnection::~CWireConnection() = default;

CWireConnection::Established CWireConnection::Release() {
    Established out;
    asio::error_code ec;
    // Asked before the socket is released: the receiving connection needs the protocol to assign
    // the descriptor.
    const auto local = socket_.local_endpoint(ec);
    out.protocol = ec ? asio::ip::tcp::v4() : local.protocol();
    handshakeTimer_.cancel();
    handlers_ = {};
    closed_ = true;
    out.fd.Reset(socket_.release(ec));
    // The slot points into this object, which the TLS state is about to outlive; a ticket arriving
    // later would be written through a dangling pointer.
    if (ssl_) {
        SSL_set_ex_data(ssl_.get(), SessionSlot(), nullptr);
    }
    out.ssl = std::move(ssl_);
    out.remote = remote_;
    return out;
}

void CWireConnection::OfferSession(const TlsSession& session) {
    // Works only before the handshake, so call it before Start.
    if (ssl_ && session && !ready_) {
        SSL_set_session(ssl_.get(), session.get());
    }
}

bool CWireConnection::Resumed() const {
    return ssl_ && SSL_session_reused(ssl_.get()) == 1;
}

void CWireConnection::Start(asio::ssl::stream_base::handshake_type side, Handlers handlers) {
    handlers_ = std::move(handlers);
    if (!ssl_) {
        Finish("no TLS");
        return;
    }
    server_ = side == asio::ssl::stream_base::server;
    if (ready_) {  // handed over with its handshake done
        BecomeReady();
        return;
    }
    if (server_) {
        SSL_set_accept_state(ssl_.get());
    } else {
        SSL_set_connect_state(ssl_.get());
    }
    auto self = shared_from_this();
    handshakeTimer_.expires_after(std::chrono::seconds(kHandshakeSeconds));
    handshakeTimer_.async_wait([self](const asio::error_code& ec) {
        // A cancelled timer arrives with ec set. ready_ is checked too, because the expiry may
        // already be queued when the handshake completes.
        if (!ec && !self->ready_) {
            self->Finish("no TLS handshake in time");
        }
    });
    Handshake();
}

void CWireConnection::BecomeReady() {
    auto self = shared_from_this();
    ready_ = true;
    // A copy: onReady may release the connection, and its handlers with it.
    const auto onReady = handlers_.onReady;
    if (onReady) {
        onReady();
    }
    if (!closed_) {
        Pump();  // TLS may hold what came with the handshake's last flight
    }
}

// Must directly follow the failed call, with the thread's error queue cleared before that call:
// SSL_get_error reads the queue, and an error left by another connection would be taken for this
// one's.
CWireConnection::Want CWireConnection::Classify(int result) {
    const int error = SSL_get_error(ssl_.get(), result);
    switch (error) {
        case SSL_ERROR_WANT_READ:
            return Want::kRead;
        case SSL_ERROR_WANT_WRITE:
            return Want::kWrite;
        case SSL_ERROR_ZERO_RETURN:
            failure_ = "closed by the peer";
            return Want::kClosed;
        default: {
            const unsigned long code = ERR_get_error();
            char text[256] = "connection lost";
            if (code != 0) {
                ERR_error_string_n(code, text, sizeof text);
            }
            ERR_clear_error();
            failure_ = text;
            return Want::kFailed;
        }
    }
}

void CWireConnection::WaitFor(asio::ip::tcp::socket::wait_type type) {
    bool& waiting = type == asio::ip::tcp::socket::wait_read ? waitingRead_ : waitingWrite_;
    // One wait for each direction at a time. The flag is reset before Pump or Handshake runs
    // again, so that they can ask for the next one.
    if (waiting || closed_) {
        return;
    }
    waiting = true;
    auto self = shared_from_this();
    socket_.async_wait(type, [self, type](const asio::error_code& ec) {
        (type == asio::ip::tcp::socket::wait_read ? self->waitingRead_ : self->waitingWrite_) =
            false;
        if (self->closed_) {
            return;
        }
        if (ec) {
            self->Finish(ec.message());
            return;
        }
        if (self->ready_) {
            self->Pump();
        } else {
            self->Handshake();
        }
    });
}

void CWireConnection::Handshake() {
    if (closed_ || ready_) {
        return;
    }
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_.get());
    if (r == 1) {
        handshakeTimer_.cancel();
        BecomeReady();
        return;
    }
    switch (Classify(r)) {
        case Want::kRead:
            WaitFor(asio::ip::tcp::socket::wait_read);
            break;
        case Want::kWrite:
            WaitFor(asio::ip::tcp::socket::wait_write);
            break;
        default:
            Finish("TLS handshake: " + failure_);
            break;
    }
}

CWireConnection::Want CWireConnection::ReadSome() {
    // One read area per thread, not per connection: its bytes go to the frame reader at once,
    // which keeps only what an unfinished frame needs. As large as a TLS record.
    thread_local std::array<uint8_t, 16 * 1024> chunk;
    // Reads until OpenSSL asks for a wait. Stopping earlier could strand bytes it has already
    // taken from the socket, which would not make the socket readable again.
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(ssl_.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) {
            return Classify(n);
        }
        reader_.Append(chunk.data(), static_cast<size_t>(n));
        Envelope e;
        for (;;) {
            const auto status = reader_.Next(&e);
            if (status == CFrameReader::Status::kNeedMore) {
                break;
            }
            if (status == CFrameReader::Status::kBad) {
                failure_ = "malformed or oversized frame";
                return Want::kFailed;
            }
            if (status == CFrameReader::Status::kFrame && handlers_.onMessage) {
                handlers_.onMessage(std::move(e));
                e.Clear();
            }
            // The handler may have closed or released the connection, and after a release ssl_ is
            // null, so neither the reader nor SSL_read may go on.
            if (closed_) {
                return Want::kClosed;
            }
        }
    }
}

CWireConnection::Want CWireConnection::WriteSome() {
    while (!queue_.empty()) {
        const std::string& front = queue_.front();
        ERR_clear_error();
        const int n = SSL_write(ssl_.get(), front.data() + frontSent_,
                                static_cast<int>(front.size() - frontSent_));
        if (n <= 0) {
            return Classify(n);
        }
        // A frame of 40000 bytes may go out as 16384, 16384 and 7232. When OpenSSL asks for a
        // wait, frontSent_ stays put, so the retry offers the same bytes, as SSL_write requires.
        frontSent_ += static_cast<size_t>(n);
        if (frontSent_ == front.size()) {
            queuedBytes_ -= front.size();
            queue_.pop_front();
            frontSent_ = 0;
        }
    }
    return Want::kNothing;
}

void CWireConnection::Pump() {
    if (closed_ || !ready_) {
        return;
    }
    auto self = shared_from_this();  // a handler may close and drop the last owner
    const Want read = ReadSome();
    if (closed_) {
        return;
    }
    if (read == Want::kFailed || read == Want::kClosed) {
        Finish(failure_);
        return;
    }
    const Want write = WriteSome();
    if (write == Want::kFailed || write == Want::kClosed) {
        Finish(failure_);
        return;
    }
    // Completes a Close that was waiting for the queue to empty.
    if (queue_.empty() && closing_) {
        Finish(closeReason_);
        return;
    }
    // TLS may need to read to write and the other way round; wait for what it asked.
    if (read == Want::kRead || write == Want::kRead) {
        WaitFor(asio::ip::tcp::socket::wait_read);
    }
    // ReadSome comes this far only with kRead or kWrite, so a wait is always pending here, and the
    // self it holds keeps the connection alive.
    if (read == Want::kWrite || write == Want::kWrite) {
        WaitFor(asio::ip::tcp::socket::wait_write);
    }
}

void CWireConnection::Send(const Envelope& envelope) {
    if (closed_ || closing_) {
        return;
    }
    std::string frame = EncodeFrame(envelope);
    queuedBytes_ += frame.size();
    // A frame counts in full until its last byte is sent, so a peer that stops reading is cut off
    // instead of filling memory.
    if (queuedBytes_ > kMaxQueuedBytes) {
        Finish("peer does not read");
        return;
    }
    queue_.push_back(std::move(frame));
    // Before the handshake is done frames only queue up, and the first Pump sends them. With a
    // write wait pending the socket was full, and Pump goes on when it fires.
    if (ready_ && !waitingWrite_) {
        auto self = shared_from_this();
        const Want write = WriteSome();
        if (write == Want::kFailed || write == Want::kClosed) {
            Finish(failure_);
        } else if (write == Want::kWrite) {
            WaitFor(asio::ip::tcp::socket::wait_write);
        } else if (write == Want::kRead) {
            WaitFor(asio::ip::tcp::socket::wait_read);
        }
    }
}

void CWireConnection::Close(const std::string& why, bool now) {
    if (closed_) {
        return;
    }
    // With frames queued on a ready connection the close is put off: Send takes no more, and Pump
    // finishes once the queue is empty.
    if (now || !ready_ || queue_.empty()) {
        Finish(why);
        return;
    }
    closing_ = true;
    closeReason_ = why;
}

void CWireConnection::Finish(const std::string& why) {
    if (closed_) {
        return;
    }
    // Set first, so that calls made from onClosed return at once.
    closed_ = true;
    handshakeTimer_.cancel();
    if (ssl_ && ready_) {
        SSL_shutdown(ssl_.get());  // one try at close_notify; the socket is non-blocking
    }
    ERR_clear_error();
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // Taken out before the handlers are cleared, which drops whatever they hold. onClosed may let
    // go of the connection, so it comes last and no member is touched after it.
    auto onClosed = std::move(handlers_.onClosed);
    handlers_ = {};
    if (onClosed) {
        onClosed(why);
    }
}

}  // namespace kelt::lobby::wire
