#include "server/client_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/frames.h"
#include "net/nxl_codec.h"
#include "platform/unique_fd.h"
#include "protocol/codes.h"
#include "server/game_server.h"

namespace kelt::server {

namespace {

// Hands each completed message of the receive machine to the connection.
class AssemblySink : public net::PeerSink {
public:
    using Handler = std::function<bool(const net::MessageOrigin&, const uint8_t*, size_t, bool)>;
    explicit AssemblySink(Handler handler) : handler_(std::move(handler)) {}
    void OnMessageComplete(const net::MessageOrigin& origin, const uint8_t* encoded,
                           size_t size) override {
        Take(origin, encoded, size, false);
    }
    void OnReplyComplete(const net::MessageOrigin& origin, const uint8_t* encoded,
                         size_t size) override {
        Take(origin, encoded, size, true);
    }
    bool Failed() const { return failed_; }

private:
    void Take(const net::MessageOrigin& origin, const uint8_t* encoded, size_t size, bool isReply) {
        if (!failed_ && !handler_(origin, encoded, size, isReply)) {
            failed_ = true;
        }
    }
    Handler handler_;
    bool failed_ = false;
};

// No request is longer than one piece; anything this far past the last complete message is
// not a client of ours.
constexpr size_t kMaxBytesWithoutMessage = 64 * 1024;
constexpr int kGreetingSeconds = 10;
// Frames queued for a client go into buffers of up to this size, so that many small frames
// cost their bytes and not a buffer each.
constexpr size_t kQueueChunk = 64 * 1024;

// The connections of this thread with frames to write: written together once the running
// handler is done, with one posted call for all of them.
struct PendingWrites {
    std::vector<std::weak_ptr<CClientConnection>> connections;
    std::vector<std::weak_ptr<CClientConnection>> spare;  // keeps its room between bursts
    bool posted = false;
};
thread_local PendingWrites tPendingWrites;
}  // namespace

CClientConnection::CClientConnection(asio::ip::tcp::socket socket, asio::io_context& io,
                                     CGameServer& server, int32_t id)
    : io_(&io),
      socket_(std::move(socket)),
      idleTimer_(io),
      probeTimer_(io),
      server_(server),
      id_(id) {
    asio::error_code ec;
    peerAddress_ = socket_.remote_endpoint(ec).address();
    peer_.SetOriginIds(id, id);
}

CClientConnection::~CClientConnection() = default;

void CClientConnection::Start() {
    asio::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    ArmIdleTimer(kGreetingSeconds);
    WaitFirstByte();
}

void CClientConnection::ArmIdleTimer(int seconds) {
    idleTimer_.expires_after(std::chrono::seconds(seconds));
    idleTimer_.async_wait([self = shared_from_this(), seconds](const asio::error_code& ec) {
        if (ec || self->closed_) {
            return;
        }
        if (self->activity_ && self->identity_.entered) {
            self->activity_ = false;
            self->ArmIdleTimer(self->server_.Config().idleSeconds);
            return;
        }
        (void)seconds;
        self->Close(true);
    });
}

// A TLS record of the handshake starts with 22; a plain greeting with its length (21).
void CClientConnection::WaitFirstByte() {
    socket_.async_wait(
        asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            if (ec || self->closed_) {
                self->Close(true);
                return;
            }
            uint8_t first = 0;
            const ssize_t n =
                ::recv(self->socket_.native_handle(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                self->WaitFirstByte();
                return;
            }
            constexpr uint8_t kTlsHandshakeRecord = 22;
            SSL_CTX* tls = self->server_.RoomTls();
            if (n == 1 && first == kTlsHandshakeRecord && tls != nullptr) {
                const int fd = self->socket_.native_handle();
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                    self->tls_ = net::tls::CTlsStream::ForServer(tls, fd);
                }
                if (!self->tls_) {
                    self->Close(true);
                    return;
                }
                self->Handshake();
                return;
            }
            if (n == 1 && self->server_.Config().PlainAccepted()) {
                self->ReadFrames();
                return;
            }
            self->Close(true);  // gone, or plain frames where the room takes TLS only
        });
}

void CClientConnection::Handshake() {
    const net::tls::CTlsStream::Result r = tls_->Handshake();
    if (r.status == net::tls::CTlsStream::Status::kDone) {
        ReadFrames();
        return;
    }
    if (r.status != net::tls::CTlsStream::Status::kWantRead &&
        r.status != net::tls::CTlsStream::Status::kWantWrite) {
        Close(true);
        return;
    }
    socket_.async_wait(r.status == net::tls::CTlsStream::Status::kWantWrite
                           ? asio::socket_base::wait_write
                           : asio::socket_base::wait_read,
                       [self = shared_from_this()](const asio::error_code& ec) {
                           if (ec || self->closed_) {
                               self->Close(true);
                               return;
                           }
                           self->Handshake();
                       });
}

std::array<uint8_t, 8192>& CClientConnection::ReadBuffer() {
    thread_local std::array<uint8_t, 8192> buffer;
    return buffer;
}

ssize_t CClientConnection::Receive() {
    std::array<uint8_t, 8192>& readBuffer = ReadBuffer();
    if (!tls_) {
        const ssize_t n =
            ::recv(socket_.native_handle(), readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return 0;  // woken for nothing
        }
        return n > 0 ? n : -1;  // closed by the peer, or broken
    }
    const net::tls::CTlsStream::Result r = tls_->Read(readBuffer.data(), readBuffer.size());
    switch (r.status) {
        case net::tls::CTlsStream::Status::kDone:
            return static_cast<ssize_t>(r.bytes);
        case net::tls::CTlsStream::Status::kWantRead:
        case net::tls::CTlsStream::Status::kWantWrite:
            tlsReadWantsWrite_ = r.status == net::tls::CTlsStream::Status::kWantWrite;
            return 0;
        default:
            return -1;
    }
}

bool CClientConnection::TakeGreeting(const uint8_t* data, size_t size, size_t* used) {
    constexpr size_t kWhole = 4 + static_cast<size_t>(net::kNxlGreetingLength);
    const size_t take = std::min(size, kWhole - greeting_.size());
    greeting_.insert(greeting_.end(), data, data + take);
    *used = take;
    if (greeting_.size() >= 4 && net::GetLe32(greeting_.data()) != net::kNxlGreetingLength) {
        return false;
    }
    if (greeting_.size() < kWhole) {
        return true;
    }
    if (std::memcmp(greeting_.data() + 4, net::kNxlGreetingText, kWhole - 4) != 0) {
        return false;
    }
    greeted_ = true;
    greeting_ = {};
    activity_ = true;
    // Until it enters, a connection gets a short time only.
    ArmIdleTimer(server_.Config().enterSeconds);
    return true;
}

// Waits for the socket to be readable and reads then. Reading ahead as a new read starts
// would mostly find the socket empty (a client sends one request and waits for its reply),
// a system call for nothing on every message. Bytes TLS has already deciphered are read at once.
void CClientConnection::ReadFrames() {
    if (tls_ && tls_->HasPending()) {
        asio::post(*io_, [self = shared_from_this()] { self->OnReadable(); });
        return;
    }
    socket_.async_wait(
        tlsReadWantsWrite_ ? asio::socket_base::wait_write : asio::socket_base::wait_read,
        [self = shared_from_this()](const asio::error_code& ec) {
            if (ec) {
                self->Close(true);
                return;
            }
            self->OnReadable();
        });
}

void CClientConnection::OnReadable() {
    if (closed_ || closing_) {
        return;
    }
    const ssize_t n = Receive();
    if (n == 0) {
        ReadFrames();
        return;
    }
    if (n < 0) {
        Close(true);
        return;
    }
    uint8_t* data = ReadBuffer().data();  // the receive machine checks frames in it in place
    size_t size = static_cast<size_t>(n);
    if (!greeted_) {
        size_t used = 0;
        if (!TakeGreeting(data, size, &used)) {
            Close(true);
            return;
        }
        data += used;
        size -= used;
    }
    if (size > 0) {
        OnBytes(data, size);
    }
    if (closed_ || closing_) {
        return;
    }
    if (moveTo_) {
        // The whole batch is handled: now the socket may go (after a write that waits
        // for the socket, or the flush of what the batch sent, which moves it then).
        if (!writing_ && !flushPosted_) {
            FinishMove();
        }
        return;  // from here on the connection is the other thread's
    }
    ReadFrames();
}

void CClientConnection::OnBytes(uint8_t* data, size_t size) {
    activity_ = true;
    bytesSinceDelivery_ += size;
    net::CNxlDeliveries& deliveries = deliveries_;  // its records serve the next read
    deliveries.clear();
    AssemblySink sink([this, &deliveries](const net::MessageOrigin& origin, const uint8_t* encoded,
                                          size_t encodedSize, bool isReply) {
        return Open({origin, encoded, encodedSize, isReply}, deliveries);
    });
    const bool ok = peer_.FeedAndCut(data, size, sink) && !sink.Failed();
    if (!deliveries.empty()) {
        bytesSinceDelivery_ = peer_.BufferedBytes();
    }
    for (net::NxlDelivery& d : deliveries) {
        if (closed_ || closing_) {
            return;
        }
        if (moveTo_) {
            pending_.push_back(std::move(d));
            continue;
        }
        if (d.isReply) {
            continue;  // the server asks nothing of its clients
        }
        if (server_.Trace().Enabled()) {
            // The bytes of the read, shared when it brought several messages.
            server_.Trace().In(identity_.tableNo, identity_.chairNo, d.record.RequestId(),
                               size / deliveries.size());
        }
        server_.OnMessage(*this, d.origin, d.record);
    }
    if (!ok || bytesSinceDelivery_ > kMaxBytesWithoutMessage) {
        Close(true);
    }
}

// Every message of a client of ours decodes: one that does not (no cipher layer, another
// key, too large inflated, broken record) ends the connection.
bool CClientConnection::Open(const Arrived& arrived, net::CNxlDeliveries& out) {
    if (!key_.codec) {
        if (!server_.FindConnectionKey(arrived.encoded, arrived.size, &key_)) {
            return false;
        }
        server_.OnKeyShown(id_);
    }
    net::NxlDelivery& delivery = out.Add();
    delivery.isReply = arrived.isReply;
    delivery.origin = arrived.origin;
    if (!net::DecodeMessage(arrived.encoded, arrived.size, *key_.codec, delivery.record)) {
        out.DropLast();
        return false;
    }
    return true;
}

// Called while a read batch is handled; the read handler finishes the move after the batch.
void CClientConnection::MoveTo(asio::io_context& io, std::function<void()> then) {
    moveTo_ = &io;
    afterMove_ = std::move(then);
    idleTimer_.cancel();
    probeTimer_.cancel();
}

void CClientConnection::FinishMove() {
    if (moving_) {
        return;
    }
    moving_ = true;
    asio::error_code ec;
    const auto protocol = socket_.local_endpoint(ec).protocol();
    const auto fd = socket_.release(ec);
    if (ec) {
        moveTo_ = nullptr;
        Close(true);
        return;
    }
    asio::io_context& target = *moveTo_;
    asio::post(target, [self = shared_from_this(), &target, protocol,
                        fd = std::make_shared<platform::CUniqueFd>(fd)] {
        if (self->closed_) {
            return;
        }
        asio::error_code assignError;
        asio::ip::tcp::socket moved(target);
        moved.assign(protocol, fd->Get(), assignError);
        if (!assignError) {
            (void)fd->Release();  // the socket owns it now
        }
        self->socket_ = std::move(moved);
        self->idleTimer_ = asio::steady_timer(target);
        self->probeTimer_ = asio::steady_timer(target);
        self->io_ = &target;
        self->moveTo_ = nullptr;
        self->moving_ = false;
        if (assignError) {
            self->Close(true);
            return;
        }
        auto then = std::move(self->afterMove_);
        then();
        self->Flush();
        self->DeliverPending();
        if (!self->closed_ && !self->closing_) {
            self->ArmIdleTimer(self->server_.Config().idleSeconds);
            if (!self->moveTo_) {
                self->ReadFrames();
            }
        }
    });
}

void CClientConnection::DeliverPending() {
    std::vector<net::NxlDelivery> pending = std::move(pending_);
    pending_.clear();
    for (size_t i = 0; i < pending.size(); ++i) {
        if (closed_ || closing_) {
            return;
        }
        if (moveTo_) {
            pending_.insert(pending_.end(), std::make_move_iterator(pending.begin() + i),
                            std::make_move_iterator(pending.end()));
            return;
        }
        if (!pending[i].isReply) {
            server_.OnMessage(*this, pending[i].origin, pending[i].record);
        }
    }
}

void CClientConnection::SendReply(int32_t serial, int32_t code, const std::vector<uint8_t>& data) {
    if (serial <= 0) {
        return;
    }
    net::FrameOptions options;
    options.kind = net::FrameHeader::kReplyPiece;
    options.messageSerial = serial;
    SendRecord(code, data, options);
}

void CClientConnection::SendNotify(int32_t id, const std::vector<uint8_t>& data) {
    SendRecord(id, data, net::FrameOptions{});  // a message: QueueFrames draws its serial
}

void CClientConnection::TraceNotify(int32_t serial) const {
    if (server_.Trace().Enabled() && identity_.entered) {
        server_.Trace().Notify(identity_.tableNo, identity_.chairNo, serial);
    }
}

// Record and encoding are built in the thread's buffers, which keep their room.
void CClientConnection::SendRecord(int32_t id, const std::vector<uint8_t>& data,
                                   const net::FrameOptions& options) {
    if (closed_ || closing_ || !key_.codec) {
        return;
    }
    thread_local net::MessageRecord record;
    thread_local net::CNxlBuffer encoded;
    record.header = net::MessageHeader();
    record.header.SetRequestId(id);
    record.data = data;
    if (!net::EncodeMessage(record, *key_.codec, encoded)) {
        return;
    }
    QueueFrames(encoded, options);
}

void CClientConnection::SendEncoded(const net::CNxlBuffer& encoded) {
    if (closed_ || closing_) {
        return;
    }
    QueueFrames(encoded, net::FrameOptions{});
}

// A message (kind 1) gets its serial here, with its piece serials in the same step.
void CClientConnection::QueueFrames(const net::CNxlBuffer& encoded, net::FrameOptions options) {
    options.maxPiece = peer_.MaxPiece();
    const bool message = options.kind == net::FrameHeader::kMessagePiece;
    const net::PeerEntry::Serials drawn =
        peer_.DrawSerials(message, net::FrameCount(encoded.Size(), options.maxPiece));
    if (message) {
        options.messageSerial = drawn.message;
        if (!queuingProbe_) {
            TraceNotify(drawn.message);
        }
    }
    net::CNxlBuffer& tail = Tail(encoded.Size());
    const size_t before = tail.Size();
    if (net::AppendFrames(encoded.Data(), encoded.Size(), options, drawn.firstPiece, tail)) {
        Queued(tail, before);
    }
}

// Frames are built straight into the last queued buffer while it has room, so that many small
// frames cost their bytes and not a buffer each.
net::CNxlBuffer& CClientConnection::Tail(size_t adding) {
    if (outQueue_.empty() ||
        (outQueue_.back().Size() > 0 && outQueue_.back().Size() + adding > kQueueChunk)) {
        outQueue_.emplace_back();
    }
    return outQueue_.back();
}

// What counts against the bound is the memory held (the buffers' capacity), not the bytes.
void CClientConnection::Queued(const net::CNxlBuffer& tail, size_t sizeBefore) {
    probeDue_ = probeDue_ || !queuingProbe_;
    if (server_.Trace().Enabled()) {
        server_.Trace().Out(identity_.tableNo, identity_.chairNo, tail.Size() - sizeBefore);
    }
    queuedBytes_ = 0;
    for (const net::CNxlBuffer& b : outQueue_) {
        queuedBytes_ += b.Capacity();
    }
    if (queuedBytes_ > server_.Config().maxQueuedBytes) {
        Close(true);  // it stopped reading; the others must not wait for it
        return;
    }
    // Written once the running handler is done: whatever else it sends to this client (a
    // reply after a notification, the notes of a deal's start) goes out in the same write.
    if (!flushPosted_ && !writing_) {
        flushPosted_ = true;
        PendingWrites& pending = tPendingWrites;
        pending.connections.push_back(weak_from_this());
        if (!pending.posted) {
            pending.posted = true;
            asio::post(*io_, &CClientConnection::FlushPending);
        }
    }
}

void CClientConnection::FlushPending() {
    PendingWrites& pending = tPendingWrites;
    pending.posted = false;
    std::vector<std::weak_ptr<CClientConnection>> now = std::move(pending.connections);
    pending.connections = std::move(pending.spare);
    for (const auto& weak : now) {
        if (const auto conn = weak.lock()) {
            conn->flushPosted_ = false;
            conn->Flush();
        }
    }
    now.clear();
    pending.spare = std::move(now);
}

// Writes what is queued, straight from the queue, as far as the socket takes it; the rest
// waits for the socket to become writable.
void CClientConnection::Flush() {
    if (closed_ || writing_) {
        return;
    }
    if (moveTo_) {
        FinishMove();  // the queue is written on the new thread
        return;
    }
    const WriteResult result = WriteQueued();
    if (result == WriteResult::kBroken) {
        Close(true);  // reset or broken
        return;
    }
    if (result == WriteResult::kFull) {
        writing_ = true;  // the client reads slower than we write: wait for it
        socket_.async_wait(asio::socket_base::wait_write,
                           [self = shared_from_this()](const asio::error_code& ec) {
                               self->writing_ = false;
                               if (ec || self->closed_) {
                                   self->Close(true);
                                   return;
                               }
                               self->Flush();
                           });
        return;
    }
    if (closing_) {
        Shutdown();
        return;
    }
    ArmLossProbe();
}

void CClientConnection::ArmLossProbe() {
    if (!probeDue_ || !key_.codec) {
        return;
    }
    probeDue_ = false;
    if (!lossProbe_.LongLink(socket_.native_handle(), CLossProbe::Clock::now())) {
        return;
    }
    probeTimer_.expires_after(CLossProbe::kDelay);
    probeTimer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) {
            self->SendLossProbe();
        }
    });
}

void CClientConnection::SendLossProbe() {
    if (closed_ || closing_ || writing_ || moveTo_) {
        return;  // more is on its way anyway, or nothing will be
    }
    queuingProbe_ = true;  // not traced: it is no notice of the game
    SendRecord(protocol::GN_GAME_IDLE, {}, net::FrameOptions{});
    queuingProbe_ = false;
}

CClientConnection::WriteResult CClientConnection::WriteQueued() {
    if (tls_) {
        // A write TLS could not finish is tried again with the same bytes from the same place.
        while (!outQueue_.empty() && outQueue_.front().Size() > sentOfFront_) {
            const net::CNxlBuffer& front = outQueue_.front();
            server_.Counters().socketWrites.fetch_add(1, std::memory_order_relaxed);
            const net::tls::CTlsStream::Result r =
                tls_->Write(front.Data() + sentOfFront_, front.Size() - sentOfFront_);
            if (r.status == net::tls::CTlsStream::Status::kDone) {
                Consume(r.bytes);
            } else if (r.status == net::tls::CTlsStream::Status::kWantWrite ||
                       r.status == net::tls::CTlsStream::Status::kWantRead) {
                return WriteResult::kFull;
            } else {
                return WriteResult::kBroken;
            }
        }
        return WriteResult::kDone;
    }
    constexpr size_t kMaxBuffers = 16;
    while (!outQueue_.empty() && outQueue_.front().Size() > sentOfFront_) {
        std::array<iovec, kMaxBuffers> parts{};
        size_t count = 0;
        for (const net::CNxlBuffer& b : outQueue_) {
            const size_t skip = count == 0 ? sentOfFront_ : 0;
            if (count == kMaxBuffers || b.Size() <= skip) {
                break;
            }
            parts[count].iov_base = const_cast<uint8_t*>(b.Data() + skip);
            parts[count].iov_len = b.Size() - skip;
            ++count;
        }
        // One buffer (the common case) goes out with send, which spares the kernel the
        // vector's import.
        ssize_t sent = 0;
        server_.Counters().socketWrites.fetch_add(1, std::memory_order_relaxed);
        if (count == 1) {
            sent = ::send(socket_.native_handle(), parts[0].iov_base, parts[0].iov_len,
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            msghdr message{};
            message.msg_iov = parts.data();
            message.msg_iovlen = count;
            sent = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? WriteResult::kFull
                                                           : WriteResult::kBroken;
        }
        Consume(static_cast<size_t>(sent));
    }
    return WriteResult::kDone;
}

// Drops what a write took from the front of the queue. A buffer written out goes at once: at
// people's pace a connection writes a few times a second and is idle in between, and the
// allocator's own caches give the next frames their room about as cheaply.
void CClientConnection::Consume(size_t sent) {
    sentOfFront_ += sent;
    while (!outQueue_.empty() && sentOfFront_ >= outQueue_.front().Size()) {
        sentOfFront_ -= outQueue_.front().Size();
        queuedBytes_ -= outQueue_.front().Capacity();
        outQueue_.pop_front();
    }
    if (outQueue_.empty()) {
        sentOfFront_ = 0;
    }
}

void CClientConnection::Close(bool force) {
    if (closed_) {
        return;
    }
    if (!reported_) {
        reported_ = true;
        server_.OnDisconnect(*this);
    }
    closing_ = true;
    if (force || (!writing_ && !flushPosted_)) {
        Shutdown();
    }
}

void CClientConnection::Shutdown() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (!writing_ && !moveTo_ && socket_.is_open()) {
        // What the last handler sent before closing still goes, as far as the socket takes it.
        (void)WriteQueued();
        if (tls_) {
            tls_->Shutdown();
        }
    }
    asio::error_code ec;
    idleTimer_.cancel();
    probeTimer_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    outQueue_.clear();  // writes read the queue only while they run
    queuedBytes_ = 0;
    sentOfFront_ = 0;
}

}  // namespace kelt::server
