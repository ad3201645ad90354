#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"
#include "net/tls/tls_stream.h"
#include "server/loss_probe.h"
#include "server/user_record.h"

namespace kelt::server {

class CGameServer;

// Who a connection speaks for, once it has entered a table.
struct SessionIdentity {
    int32_t userId = 0;
    int32_t tableNo = -1;
    int32_t chairNo = -1;
    bool watcher = false;
    bool entered = false;
};

// The cipher a connection speaks, fixed by its first message: with seat tickets the key of
// the one seat secret that opens it, which also says whose connection it is; else the
// server's shared key (seatUser 0).
struct ConnectionKey {
    std::shared_ptr<const net::CNxlCodec> codec;
    int32_t seatUser = 0;
    SeatSecret secret{};
};

// One client's TCP connection: in TLS when the room runs it (the first byte tells a TLS
// handshake from a plain greeting), then the greeting, then frames cut by the transport's
// receive machine. Frames are queued and written together after the handler that made them, so a
// client that stops reading only fills its own queue; past a bound it is dropped. A peer that sends
// more than any request needs without completing one is dropped too, so a connection's memory stays
// bounded.
class CClientConnection : public std::enable_shared_from_this<CClientConnection> {
public:
    CClientConnection(asio::ip::tcp::socket socket, asio::io_context& io, CGameServer& server,
                      int32_t id);
    ~CClientConnection();
    CClientConnection(const CClientConnection&) = delete;
    CClientConnection& operator=(const CClientConnection&) = delete;

    void Start();
    // Reply (kind 2) to the message with the given serial.
    void SendReply(int32_t serial, int32_t code, const std::vector<uint8_t>& data);
    // A notification (kind 1) that expects no reply.
    void SendNotify(int32_t id, const std::vector<uint8_t>& data);
    // The same for a notification already encoded (one encoding serves a whole table).
    void SendEncoded(const net::CNxlBuffer& encoded);
    // Closes after the queued bytes have been written (or at once when force is set).
    void Close(bool force = false);

    // Moves the connection to the io_context of another thread (the one of the table it
    // enters): reading pauses, the socket moves once no write is in flight, and then runs
    // on the new thread, after which reading goes on.
    void MoveTo(asio::io_context& io, std::function<void()> then);
    asio::io_context& Io() const { return *io_; }

    int32_t Id() const { return id_; }
    const asio::ip::address& PeerAddress() const { return peerAddress_; }
    bool IsOpen() const { return !closed_; }
    bool InTls() const { return tls_ != nullptr; }
    SessionIdentity& Identity() { return identity_; }
    const SessionIdentity& Identity() const { return identity_; }
    // Null until the first message has fixed the key.
    const net::CNxlCodec* Codec() const { return key_.codec.get(); }
    const ConnectionKey& Key() const { return key_; }

private:
    void WaitFirstByte();
    void Handshake();
    void ReadFrames();
    void OnReadable();
    // Bytes read (> 0), none for now (0), or the connection ended (< 0).
    ssize_t Receive();
    // The greeting's bytes first; false when they are not ours.
    bool TakeGreeting(const uint8_t* data, size_t size, size_t* used);
    void OnBytes(uint8_t* data, size_t size);
    // One completed message as the receive machine hands it over.
    struct Arrived {
        const net::MessageOrigin& origin;
        const uint8_t* encoded;
        size_t size;
        bool isReply;
    };
    bool Open(const Arrived& arrived, net::CNxlDeliveries& out);
    void SendRecord(int32_t id, const std::vector<uint8_t>& data, const net::FrameOptions& options);
    void QueueFrames(const net::CNxlBuffer& encoded, net::FrameOptions options);
    void TraceNotify(int32_t serial) const;
    net::CNxlBuffer& Tail(size_t adding);
    void Queued(const net::CNxlBuffer& tail, size_t sizeBefore);
    void Flush();
    enum class WriteResult { kDone, kFull, kBroken };
    WriteResult WriteQueued();   // without waiting
    static void FlushPending();  // of the calling thread
    void Consume(size_t sent);
    void ArmIdleTimer(int seconds);
    // After a write on a long link, a small notice the client ignores, so that a loss of the
    // write is found by TCP within about a round trip (see CLossProbe).
    void ArmLossProbe();
    void SendLossProbe();
    void Shutdown();
    void FinishMove();
    void DeliverPending();

    asio::io_context* io_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer idleTimer_;
    asio::steady_timer probeTimer_;
    CLossProbe lossProbe_;
    bool probeDue_ = false;  // something but a probe was queued since the last probe
    bool queuingProbe_ = false;
    CGameServer& server_;
    int32_t id_;
    asio::ip::address peerAddress_;
    SessionIdentity identity_;
    ConnectionKey key_;

    // Where every connection of the thread reads into: a read is handled before the next one
    // starts, and what it leaves of a frame is kept by the peer entry, so a connection holds no
    // read buffer of its own (most of them are idle nearly always).
    static std::array<uint8_t, 8192>& ReadBuffer();
    std::unique_ptr<net::tls::CTlsStream> tls_;  // null: plain frames
    bool tlsReadWantsWrite_ = false;
    std::vector<uint8_t> greeting_;  // the length and the text, until complete
    bool greeted_ = false;
    net::PeerEntry peer_;
    net::CNxlDeliveries deliveries_;  // of one read
    size_t bytesSinceDelivery_ = 0;
    bool activity_ = false;

    // A list: empty, it holds no memory (a deque keeps a block from its construction on), and
    // nearly every connection's queue is empty nearly always.
    std::list<net::CNxlBuffer> outQueue_;
    size_t queuedBytes_ = 0;  // capacity of the queue's buffers
    size_t sentOfFront_ = 0;  // bytes of the first buffer already written
    bool flushPosted_ = false;
    bool writing_ = false;  // waiting for the socket to take more
    bool closing_ = false;
    bool closed_ = false;
    bool reported_ = false;

    // A move in progress: where to, and what to run there; deliveries that came in the same
    // read after the one that started the move wait for it.
    asio::io_context* moveTo_ = nullptr;
    bool moving_ = false;  // the socket is on its way: the old thread keeps off
    std::function<void()> afterMove_;
    std::vector<net::NxlDelivery> pending_;
};

}  // namespace kelt::server
