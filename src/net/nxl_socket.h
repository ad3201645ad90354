#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/frames.h"
#include "net/message_record.h"
#include "net/nxl_codec.h"
#include "net/nxl_notification.h"
#include "net/nxl_peer_table.h"
#include "platform/unique_fd.h"

namespace kelt::net {

class CNxlBuffer;
class PeerEntry;

// The client's TCP connection to the game server. Sending happens synchronously on the
// caller's thread; a worker thread per open connection runs an epoll loop on the socket and a
// wake-up pipe, cuts frames, stores replies for the waiting Request and hands every other
// message (and the close/error notices, request ids 1 and 2) to the notification target.
// A Request waiting for its reply reads the socket itself (the reply then reaches the waiting
// thread without a hand-over between threads); from the first such request on, until a tick
// passes without one, the worker leaves incoming data to them and looks on a short tick
// (else every reply would wake it too). Whatever a request reads besides its reply goes to
// the worker, which posts every notification, in order.
// No process-global state besides the connection-id counter: many connections may live in
// one process.
class CNxlSocket {
public:
    static constexpr int kConnectTimeoutS = 10;
    static constexpr int kReceiveChunkSize = 4096;

    // The client builds it with no key, always-CRC on and max piece 4000, then calls SetCodec
    // with the shared key before connecting.
    explicit CNxlSocket(const NxlCodecSettings& codec = {}, bool alwaysCrc = true,
                        int32_t maxPiece = kNxlMaxPiece);
    virtual ~CNxlSocket();
    CNxlSocket(const CNxlSocket&) = delete;
    CNxlSocket& operator=(const CNxlSocket&) = delete;

    // Connects a new IPv4 TCP socket to host:port (empty host: any address; a dotted
    // address as is; else the first address of a name lookup) within connectTimeoutS, sends
    // the greeting unless waitForGreeting, starts the worker and waits until it runs. With
    // waitForGreeting, waits greetingWaitMs for the peer's first bytes instead. target (not
    // owned, may be null: notifications are then freed) must outlive the connection.
    virtual bool Open(const std::string& host, int port, int connectTimeoutS,
                      INxlNotifyTarget* target, bool waitForGreeting, const uint8_t* greeting,
                      int32_t greetingLength, int greetingWaitMs);
    // The same on a socket that is already connected (the proxy path); takes ownership of fd.
    virtual bool OpenOnSocket(platform::CUniqueFd fd, INxlNotifyTarget* target,
                              bool waitForGreeting, const uint8_t* greeting, int32_t greetingLength,
                              int greetingWaitMs, const std::string& host, int port,
                              int connectTimeoutS);
    // Stops the worker, closes the socket, ends waiting requests (they report timed-out),
    // waits up to 3 s for requests still inside, and deletes the peer entries. Harmless when
    // not open. Returns whether peer entries were deleted.
    virtual bool Close();

    // How one request travels and how long it waits.
    struct RequestOptions {
        int timeoutMs = 0;  // the wait for the reply, when origin.ExpectReply() is set
        // Other than 0: replace the connection's defaults for this message.
        int32_t cipherFlags = 0;
        int32_t compressionFlags = 0;
        bool withCrc = false;
        // The peer entry; empty: the connection's only one.
        std::string host = {};
        int port = 0;
    };

    // Encodes and sends message; when origin.ExpectReply() is set, waits up to
    // options.timeoutMs for the reply and deep-copies it into *reply. *timedOut is 0 once under
    // way and 1 when the wait ends without a reply (time-out or Close).
    virtual bool Request(const MessageOrigin& origin, const MessageRecord& message,
                         MessageRecord* reply, int32_t* timedOut, const RequestOptions& options);

    int GetSocket() const { return socket_.load(); }
    int32_t GetConnectionId() const { return connectionId_.load(); }
    void SetConnectionId(int32_t id) { connectionId_.store(id); }
    // From the connection's own state (no system call): set once the socket is connected,
    // cleared when a read or a send finds the connection broken, and by Close. A peer that
    // only closed its side still counts as connected until the connection breaks.
    bool IsConnected() const;
    // The peer closed the stream, or it broke: nothing more comes on this connection (its
    // notice is on its way to the notification target).
    bool StreamEnded() const { return streamEnded_.load(); }
    // How long Request looks for its reply (non-blocking reads) before it sleeps in recv
    // (most replies on a local network come within a loopback round trip; looking saves the
    // waiter's wake-up on their path). Zero sleeps at once.
    static constexpr std::chrono::microseconds kDefaultReplySpin{200};
    void SetReplySpin(std::chrono::microseconds spin) { replySpin_.store(spin); }
    // Stores the codec settings (the key is copied). Call while closed.
    void SetCodec(std::span<const uint8_t> key, int32_t keyBits, int32_t cipherFlags,
                  int32_t compressionFlags);

protected:
    // Hook for derived classes (runs on the receiving thread, the worker or a Request waiting
    // for its reply, under the receive lock): true means the received block was consumed. A
    // class that overrides it calls Close() in its own destructor.
    virtual bool FilterReceived(PeerEntry& peer, const uint8_t* data, size_t size);

private:
    using Peer = NxlPeer;
    class Sink;

    bool OpenInternal(platform::CUniqueFd owned, INxlNotifyTarget* target, bool waitForGreeting,
                      const uint8_t* greeting, int32_t greetingLength, int greetingWaitMs,
                      const std::string& host, int port, int connectTimeoutS,
                      bool alreadyConnected);
    bool ConnectSocket(const std::string& host, int port, int timeoutS, bool alreadyConnected);
    bool WaitThreadReady();
    void ThreadMain();
    // The worker's read event: false (nothing read) while a request reads for itself.
    bool OnRead();
    bool WritersWait();
    // Whether incoming data is left to the requests (the worker then only ticks).
    void SetRequestsRead(bool on);
    // From a request that reads for its reply: leaves incoming data to the requests now, and
    // wakes the worker to tick.
    void HandOverToRequests();
    // The events the worker watches the socket for (eventMutex_ held), and bringing the
    // epoll registration in line with them.
    uint32_t SocketInterestLocked() const;
    void ApplySocketInterestLocked();
    void UpdateSocketInterest();
    // One receive pass (the receive lock held): reads what the socket has, cuts it, stores
    // replies and queues notifications; the end of the stream queues its notice.
    void ReceiveAll(Peer* peer, bool onWorker, bool blockFirst);
    // A Request's receive pass while it waits; false once nothing more can be read. With a
    // blockUntil, a request reading alone blocks in recv until data comes or then (blocked).
    bool ReceiveForRequest(Peer& peer, std::chrono::steady_clock::time_point blockUntil,
                           bool& blocked);
    // The socket's receive time-out for a blocking read (receive lock held).
    bool SetReceiveTimeout(std::chrono::steady_clock::time_point until);
    // Waits (at most until deadline) for the socket to become readable or for Close.
    void WaitReadable(bool watchSocket, std::chrono::steady_clock::time_point deadline);
    void OnMessageComplete(const MessageOrigin& origin, const uint8_t* encoded, size_t size,
                           Peer& peer);
    void OnReplyComplete(const MessageOrigin& origin, const uint8_t* encoded, size_t size,
                         Peer& peer, bool onWorker);
    void QueueNotice(int32_t requestId);
    // On the worker: posts the queued notifications in the order they were cut.
    void PostQueued();
    void Post(NxlNotificationPtr notification);
    // A codec of the request's own when its flags differ from the connection's (else null).
    std::unique_ptr<const CNxlCodec> OwnCodec(const RequestOptions& options) const;
    // Waits for the reply to serial, reading the socket meanwhile; false: time-out or Close.
    bool AwaitReply(Peer& peer, int32_t serial, int timeoutMs, MessageRecord* reply);
    // After the peer's event: takes the reply when it answers serial.
    bool TakeReply(Peer& peer, int32_t serial, MessageRecord* reply);
    bool SendGreeting(const uint8_t* data, int32_t length);
    size_t SendAll(const uint8_t* data, size_t size, bool blocking = false);
    bool WaitPeerEvent(int ms, const std::string& host, int port);
    void Wake();

    // Codec settings: read by the worker, written only while closed. The codec built from
    // them at open (key expanded once) decodes everything and encodes with the defaults.
    NxlCodecSettings codec_;
    std::unique_ptr<const CNxlCodec> openCodec_;
    bool alwaysCrc_;
    int32_t maxPiece_;

    std::atomic<int> socket_{-1};
    std::atomic<int32_t> connectionId_{0};
    bool waitForGreeting_ = false;
    INxlNotifyTarget* target_ = nullptr;
    std::thread worker_;
    platform::CUniqueFd wakeRead_;  // the worker's wake-up pipe
    platform::CUniqueFd wakeWrite_;
    platform::CUniqueFd stopFd_;   // an eventfd, readable from Close to the next open
    platform::CUniqueFd replyFd_;  // an eventfd: a reply was taken for a request in poll()
    platform::CUniqueFd epollFd_;  // the worker's: the wake-up pipe and, while open, the socket

    // Events (stop: manual reset, write-ready: auto reset, thread-ready: manual reset, and
    // each peer entry's manual-reset event) share one mutex and condition variable so that a
    // wait can end on either of two of them.
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    std::atomic<bool> stopEvent_{false};
    bool writeReadyEvent_ = false;
    bool threadReadyEvent_ = false;
    int writeWaiters_ = 0;
    // The socket's events in the worker's epoll set, and whether incoming data is left to
    // the requests that read for their replies (then no read interest; changed under
    // eventMutex_, looked at by a starting request without it).
    static constexpr uint32_t kNotRegistered = ~0u;
    uint32_t interest_ = kNotRegistered;
    std::atomic<bool> requestsRead_{false};

    // Receiving: whoever reads the socket holds the receive lock (taken before the reply-slot
    // and event locks, never while holding them). Reset by Close.
    std::mutex receiveLock_;
    uint64_t bytesReceived_ = 0;
    uint32_t readEvents_ = 0;
    int64_t receiveTimeoutMs_ = 0;  // SO_RCVTIMEO as last set
    bool queuedInPass_ = false;
    // Cut, not yet posted by the worker (its own lock: a request may block in recv while
    // holding the receive lock).
    std::mutex queueLock_;
    std::vector<NxlNotificationPtr> queued_;
    std::atomic<bool> streamEnded_{false};  // closed, broken or corrupt: nothing more to read
    std::atomic<bool> connected_{false};    // see IsConnected
    // A failed send took the socket's pending error: the reader's end of stream then reports
    // that error rather than a plain close.
    std::atomic<bool> sendTookError_{false};
    // Requests waiting for their reply (they read the socket), and how many ever started.
    std::atomic<int> readingRequests_{0};
    std::atomic<uint64_t> requestsStarted_{0};
    std::vector<NxlNotificationPtr> posting_;  // the worker's, reused

    CNxlPeerTable peers_;
    std::atomic<int> inFlight_{0};
    std::atomic<std::chrono::microseconds> replySpin_{kDefaultReplySpin};
};

}  // namespace kelt::net
