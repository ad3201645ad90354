#include "lobby/wire/wire_connection.h"

namespace kelt::lobby::wire {

CWireConnection::CWireConnection(asio::ip::tcp::socket socket, asio::ssl::context& context)
    : stream_(std::move(socket), context), handshakeTimer_(stream_.get_executor()) {
    asio::error_code ec;
    const auto endpoint = stream_.lowest_layer().remote_endpoint(ec);
    remote_ = ec ? std::string() : endpoint.address().to_string();
    stream_.lowest_layer().set_option(asio::ip::tcp::no_delay(true), ec);
}

CWireConnection::~CWireConnection() = default;

void CWireConnection::Start(asio::ssl::stream_base::handshake_type side, Handlers handlers) {
    handlers_ = std::move(handlers);
    auto self = shared_from_this();
    handshakeTimer_.expires_after(std::chrono::seconds(kHandshakeSeconds));
    handshakeTimer_.async_wait([self](const asio::error_code& ec) {
        if (!ec && !self->ready_) {
            self->Finish("no TLS handshake in time");
        }
    });
    stream_.async_handshake(side, [self](const asio::error_code& ec) {
        self->handshakeTimer_.cancel();
        if (ec) {
            self->Finish("TLS handshake: " + ec.message());
            return;
        }
        self->ready_ = true;
        if (self->handlers_.onReady) {
            self->handlers_.onReady();
        }
        if (!self->closed_) {
            self->Read();
            self->Write();
        }
    });
}

void CWireConnection::Read() {
    auto self = shared_from_this();
    stream_.async_read_some(asio::buffer(chunk_), [self](const asio::error_code& ec, size_t n) {
        if (ec) {
            self->Finish(ec == asio::error::eof ? "closed by the peer" : ec.message());
            return;
        }
        self->reader_.Append(self->chunk_.data(), n);
        Envelope e;
        for (;;) {
            const auto status = self->reader_.Next(&e);
            if (status == CFrameReader::Status::kNeedMore) {
                break;
            }
            if (status == CFrameReader::Status::kBad) {
                self->Finish("malformed or oversized frame");
                return;
            }
            if (status == CFrameReader::Status::kFrame && self->handlers_.onMessage) {
                self->handlers_.onMessage(std::move(e));
                e.Clear();
            }
            if (self->closed_) {
                return;
            }
        }
        self->Read();
    });
}

void CWireConnection::Send(const Envelope& envelope) {
    if (closed_ || closing_) {
        return;
    }
    std::string frame = EncodeFrame(envelope);
    queuedBytes_ += frame.size();
    if (queuedBytes_ > kMaxQueuedBytes) {
        Finish("peer does not read");
        return;
    }
    queue_.push_back(std::move(frame));
    Write();
}

void CWireConnection::Write() {
    if (writing_ || !ready_ || closed_) {
        return;
    }
    if (queue_.empty()) {
        if (closing_) {
            Finish(closeReason_);
        }
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(queue_.front()),
                      [self](const asio::error_code& ec, size_t) {
                          self->writing_ = false;
                          if (ec) {
                              self->Finish(ec.message());
                              return;
                          }
                          self->queuedBytes_ -= self->queue_.front().size();
                          self->queue_.pop_front();
                          self->Write();
                      });
}

void CWireConnection::Close(const std::string& why, bool now) {
    if (closed_) {
        return;
    }
    if (now || !ready_ || (!writing_ && queue_.empty())) {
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
    closed_ = true;
    handshakeTimer_.cancel();
    asio::error_code ignored;
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    auto onClosed = std::move(handlers_.onClosed);
    handlers_ = {};
    if (onClosed) {
        onClosed(why);
    }
}

}  // namespace kelt::lobby::wire
