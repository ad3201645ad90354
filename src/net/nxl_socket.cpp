#include "net/nxl_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "net/nxl_buffer.h"
#include "net/nxl_peer_table.h"
#include "net/peer_entry.h"
#include "net/tcp_calls.h"

namespace kelt::net {

namespace {

void WipeKey(std::vector<uint8_t>& key) {
    if (!key.empty()) {
        explicit_bzero(key.data(), key.size());
    }
}

// Each open takes the next id, so that notices of an earlier connection can be told apart.
std::atomic<int32_t> g_nextConnectionId{0};

constexpr int kWriteWaitMs = 1000;
constexpr int kThreadReadyAttempts = 51;
constexpr int kThreadReadyStepMs = 100;
constexpr int kInFlightChecks = 30;
constexpr int kInFlightStepMs = 100;
// While requests read the socket for their replies the worker looks at it on a tick (for
// what arrives between requests) and watches it again after a tick without requests. The
// tick doubles while every look finds a request reading (which takes all that comes), so
// that a long run of requests seldom wakes the worker: on two CPUs those wake-ups moved the
// requests' own threads about.
constexpr int kHandOverTickMs = 1;
constexpr int kMaxHandOverTickMs = 8;
// Blocks read per read event before going back to poll (bounds the time and memory of one
// event; poll reports the rest at once).
constexpr int kMaxBlocksPerReadEvent = 64;

}  // namespace

class CNxlSocket::Sink : public PeerSink {
public:
    Sink(CNxlSocket& socket, Peer& peer, bool onWorker)
        : socket_(socket), peer_(peer), onWorker_(onWorker) {}
    void OnMessageComplete(const MessageOrigin& origin, const uint8_t* encoded,
                           size_t size) override {
        socket_.OnMessageComplete(origin, encoded, size, peer_);
    }
    void OnReplyComplete(const MessageOrigin& origin, const uint8_t* encoded,
                         size_t size) override {
        socket_.OnReplyComplete(origin, encoded, size, peer_, onWorker_);
    }

private:
    CNxlSocket& socket_;
    Peer& peer_;
    bool onWorker_;
};

CNxlSocket::CNxlSocket(const NxlCodecSettings& codec, bool alwaysCrc, int32_t maxPiece)
    : codec_(codec), alwaysCrc_(alwaysCrc), maxPiece_(maxPiece) {
    int pipe[2];
    if (pipe2(pipe, O_NONBLOCK | O_CLOEXEC) == 0) {  // else Open fails
        wakeRead_.Reset(pipe[0]);
        wakeWrite_.Reset(pipe[1]);
    }
    stopFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    replyFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    epollFd_.Reset(epoll_create1(EPOLL_CLOEXEC));
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeRead_.Get();
    if (epollFd_ && wakeRead_ &&
        epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, wakeRead_.Get(), &wake) != 0) {
        epollFd_.Reset();
    }
}

CNxlSocket::~CNxlSocket() {
    Close();
    WipeKey(codec_.key);
}

void CNxlSocket::SetCodec(std::span<const uint8_t> key, int32_t keyBits, int32_t cipherFlags,
                          int32_t compressionFlags) {
    WipeKey(codec_.key);
    codec_.key.assign(key.begin(), key.end());
    codec_.keyBits = keyBits;
    codec_.cipherFlags = cipherFlags;
    codec_.compressionFlags = compressionFlags;
}

bool CNxlSocket::Open(const std::string& host, int port, int connectTimeoutS,
                      INxlNotifyTarget* target, bool waitForGreeting, const uint8_t* greeting,
                      int32_t greetingLength, int greetingWaitMs) {
    platform::CUniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    return OpenInternal(std::move(fd), target, waitForGreeting, greeting, greetingLength,
                        greetingWaitMs, host, port, connectTimeoutS, false);
}

bool CNxlSocket::OpenOnSocket(platform::CUniqueFd fd, INxlNotifyTarget* target,
                              bool waitForGreeting, const uint8_t* greeting, int32_t greetingLength,
                              int greetingWaitMs, const std::string& host, int port,
                              int connectTimeoutS) {
    if (!fd) {
        return false;
    }
    return OpenInternal(std::move(fd), target, waitForGreeting, greeting, greetingLength,
                        greetingWaitMs, host, port, connectTimeoutS, true);
}

bool CNxlSocket::OpenInternal(platform::CUniqueFd owned, INxlNotifyTarget* target,
                              bool waitForGreeting, const uint8_t* greeting, int32_t greetingLength,
                              int greetingWaitMs, const std::string& host, int port,
                              int connectTimeoutS, bool alreadyConnected) {
    if (socket_.load() >= 0 || worker_.joinable()) {
        Close();  // reused for a new connection
    }
    target_ = target;
    waitForGreeting_ = waitForGreeting;
    {
        std::lock_guard lock(eventMutex_);
        stopEvent_ = false;
        writeReadyEvent_ = false;
        threadReadyEvent_ = false;
    }
    for (char drain[64]; wakeRead_ && read(wakeRead_.Get(), drain, sizeof drain) > 0;) {
    }
    if (stopFd_) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(stopFd_.Get(), &count, sizeof count);
    }
    // From here on Close() owns the descriptor.
    const int fd = owned.Release();
    socket_.store(fd);
    connectionId_.store(++g_nextConnectionId);
    openCodec_ = std::make_unique<const CNxlCodec>(codec_);

    if (!epollFd_ || !stopFd_ || !replyFd_ ||
        !ConnectSocket(host, port, connectTimeoutS, alreadyConnected) ||
        !peers_.Create(host, port, maxPiece_, socket_.load(), connectionId_.load())) {
        Close();
        return false;
    }
    // Asked once here; from now on the reads and sends that find the connection broken say so.
    connected_.store(HasPeer(fd), std::memory_order_release);
    // The greeting goes out while the socket still blocks.
    if (!waitForGreeting && !SendGreeting(greeting, greetingLength)) {
        Close();
        return false;
    }
    // The socket blocks (also one handed over connected): every call that must not block says
    // so (MSG_DONTWAIT), and a request waiting alone for its reply blocks in recv, as a plain
    // TCP client would.
    if (!SetNonBlocking(fd, false)) {
        Close();
        return false;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // requests are small and wait
    {
        std::lock_guard lock(eventMutex_);
        requestsRead_ = false;
        interest_ = SocketInterestLocked();
        epoll_event watch{};
        watch.events = interest_;
        watch.data.fd = fd;
        if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, fd, &watch) != 0) {
            interest_ = kNotRegistered;
        }
    }
    if (interest_ == kNotRegistered) {
        Close();
        return false;
    }
    try {
        worker_ = std::thread(&CNxlSocket::ThreadMain, this);
    } catch (const std::system_error&) {
        Close();
        return false;
    }
    if (!WaitThreadReady()) {
        Close();
        return false;
    }
    if (waitForGreeting && !WaitPeerEvent(greetingWaitMs, host, port)) {
        Close();
        return false;
    }
    return true;
}

bool CNxlSocket::ConnectSocket(const std::string& host, int port, int timeoutS,
                               bool alreadyConnected) {
    return alreadyConnected || ConnectIpv4(socket_.load(), host, port, timeoutS);
}

bool CNxlSocket::IsConnected() const {
    return socket_.load() > 0 && connected_.load(std::memory_order_acquire);
}

void CNxlSocket::Wake() {
    const char byte = 'w';
    // A full pipe already wakes the worker.
    [[maybe_unused]] const ssize_t n = write(wakeWrite_.Get(), &byte, 1);
}

bool CNxlSocket::WaitThreadReady() {
    for (int attempt = 0; attempt < kThreadReadyAttempts; ++attempt) {
        Wake();  // the ping: any wake-up the worker reads proves it runs
        std::unique_lock lock(eventMutex_);
        if (eventCv_.wait_for(lock, std::chrono::milliseconds(kThreadReadyStepMs),
                              [&] { return threadReadyEvent_ || stopEvent_; })) {
            return !stopEvent_;
        }
    }
    return false;
}

void CNxlSocket::ThreadMain() {
    const int fd = socket_.load();
    uint64_t requestsSeen = requestsStarted_.load();
    int tickMs = kHandOverTickMs;
    for (;;) {
        bool handOver;
        {
            std::lock_guard lock(eventMutex_);
            handOver = requestsRead_;
        }
        if (!handOver) {
            tickMs = kHandOverTickMs;
        }
        epoll_event events[2];
        const int count = epoll_wait(epollFd_.Get(), events, 2, handOver ? tickMs : -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        uint32_t socketEvents = 0;
        bool woken = false;
        for (int i = 0; i < count; ++i) {
            if (events[i].data.fd == fd) {
                socketEvents = events[i].events;
            } else {
                woken = true;
            }
        }
        if (woken) {
            for (char drain[64]; read(wakeRead_.Get(), drain, sizeof drain) > 0;) {
            }
            {
                std::lock_guard lock(eventMutex_);
                if (stopEvent_) {
                    break;
                }
                threadReadyEvent_ = true;
                eventCv_.notify_all();
            }
            PostQueued();
            UpdateSocketInterest();  // a request may have ended the stream
        }
        if ((socketEvents & EPOLLOUT) != 0) {  // OnWrite
            std::lock_guard lock(eventMutex_);
            writeReadyEvent_ = true;
            eventCv_.notify_all();
        }
        if ((socketEvents & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
            // Requests came since the last look (what woke this thread was most likely a
            // reply one of them reads): leave incoming data to them, so that their replies
            // wake no one here, and look on every tick instead.
            const uint64_t started = requestsStarted_.load();
            const bool handOverNow = !OnRead() || started != requestsSeen;
            requestsSeen = started;
            if (handOverNow) {
                SetRequestsRead(true);
            }
        } else if (handOver && count == 0) {
            // A tick: pick up what arrived while no request was reading; once no request came
            // for a whole tick, watch the socket again (data already there wakes at once).
            OnRead();
            const uint64_t started = requestsStarted_.load();
            const bool reading = readingRequests_.load() > 0;
            if (started == requestsSeen && !reading) {
                SetRequestsRead(false);
            }
            requestsSeen = started;
            tickMs = reading ? std::min(tickMs * 2, kMaxHandOverTickMs) : kHandOverTickMs;
        }
    }
}

bool CNxlSocket::OnRead() {
    // A request waiting for its reply reads for itself (unless a sender waits to write, when
    // nobody else may be reading). Looked at before and under the lock.
    if (readingRequests_.load() > 0 && !WritersWait()) {
        return false;
    }
    const std::shared_ptr<Peer> peer = peers_.First();
    {
        // Held by a request: it reads, perhaps blocked until data comes.
        std::unique_lock lock(receiveLock_, std::try_to_lock);
        if (!lock || (readingRequests_.load() > 0 && !WritersWait())) {
            return false;
        }
        ReceiveAll(peer.get(), true, false);
    }
    PostQueued();
    if (streamEnded_.load()) {
        UpdateSocketInterest();
    }
    return true;
}

bool CNxlSocket::WritersWait() {
    std::lock_guard lock(eventMutex_);
    return writeWaiters_ > 0;
}

void CNxlSocket::SetRequestsRead(bool on) {
    std::lock_guard lock(eventMutex_);
    requestsRead_ = on;
    ApplySocketInterestLocked();
}

void CNxlSocket::HandOverToRequests() {
    {
        std::lock_guard lock(eventMutex_);
        if (requestsRead_ || interest_ == kNotRegistered) {
            return;
        }
        requestsRead_ = true;
        ApplySocketInterestLocked();
    }
    Wake();  // it sleeps without a time-out while it watches the socket
}

uint32_t CNxlSocket::SocketInterestLocked() const {
    // Nothing at all once the stream has ended (a hang-up would be reported over and over).
    if (streamEnded_.load()) {
        return 0;
    }
    // While a sender waits to write the worker reads too, whoever else waits.
    if (writeWaiters_ > 0) {
        return EPOLLIN | EPOLLOUT;
    }
    return requestsRead_ ? 0u : EPOLLIN;
}

void CNxlSocket::ApplySocketInterestLocked() {
    const uint32_t wanted = SocketInterestLocked();
    if (interest_ == kNotRegistered || wanted == interest_) {
        return;
    }
    epoll_event watch{};
    watch.events = wanted;
    watch.data.fd = socket_.load();
    // A socket that is readable when read interest comes back wakes the worker at once.
    if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_MOD, watch.data.fd, &watch) == 0) {
        interest_ = wanted;
    }
}

void CNxlSocket::UpdateSocketInterest() {
    std::lock_guard lock(eventMutex_);
    ApplySocketInterestLocked();
}

void CNxlSocket::ReceiveAll(Peer* peer, bool onWorker, bool blockFirst) {
    if (streamEnded_.load()) {
        return;  // one notice, then the owner closes
    }
    ++readEvents_;
    const int fd = socket_.load();
    // OnFirstData: when waiting for the peer's greeting, the first read event brings it.
    const bool greeting = readEvents_ == 1 && waitForGreeting_;
    bool gotData = false;
    uint8_t block[kReceiveChunkSize];
    for (int i = 0; i < kMaxBlocksPerReadEvent; ++i) {
        const ssize_t n = recv(fd, block, sizeof block, blockFirst && i == 0 ? 0 : MSG_DONTWAIT);
        if (n == 0) {
            streamEnded_.store(true);
            // A failed send may have taken the reset that a read would have reported.
            QueueNotice(sendTookError_.load() ? kNxlNoticeError : kNxlNoticeClosed);
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                if (BreaksConnection(errno)) {
                    connected_.store(false, std::memory_order_release);  // reset, timed out
                }
                streamEnded_.store(true);
                QueueNotice(kNxlNoticeError);
            }
            break;
        }
        bytesReceived_ += static_cast<uint64_t>(n);
        if (peer == nullptr || FilterReceived(peer->entry, block, static_cast<size_t>(n))) {
            continue;
        }
        gotData = true;
        if (greeting) {
            continue;  // discarded
        }
        Sink sink(*this, *peer, onWorker);
        if (!peer->entry.FeedAndCut(block, static_cast<size_t>(n), sink)) {
            streamEnded_.store(true);
            QueueNotice(kNxlNoticeError);
            return;
        }
        if (static_cast<size_t>(n) < sizeof block) {
            break;  // drained for now; poll reports anything that follows
        }
    }
    if (greeting && gotData) {
        std::lock_guard lock(eventMutex_);
        peer->event = true;
        eventCv_.notify_all();
    }
}

bool CNxlSocket::ReceiveForRequest(Peer& peer, std::chrono::steady_clock::time_point blockUntil,
                                   bool& blocked) {
    blocked = false;
    bool handOver = false;
    {
        // Another request reading (perhaps blocked in recv) reads for this one too.
        std::unique_lock lock(receiveLock_, std::try_to_lock);
        if (!lock) {
            return !streamEnded_.load();
        }
        if (streamEnded_.load()) {
            return false;
        }
        // Only a request reading alone may block: the others then wait in poll().
        if (blockUntil != std::chrono::steady_clock::time_point{} && readingRequests_.load() == 1 &&
            !peer.event.load() && SetReceiveTimeout(blockUntil)) {
            blocked = true;
        }
        queuedInPass_ = false;
        ReceiveAll(&peer, false, blocked);
        handOver = queuedInPass_;
    }
    if (handOver) {
        Wake();  // the worker posts them
    }
    return !streamEnded_.load();
}

bool CNxlSocket::SetReceiveTimeout(std::chrono::steady_clock::time_point until) {
    // Rounded up to whole steps, so that requests with the same time-out seldom need a call.
    constexpr int64_t kStepMs = 10;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
        return false;
    }
    const int64_t wanted = (left + kStepMs - 1) / kStepMs * kStepMs;
    if (wanted != receiveTimeoutMs_) {
        const timeval timeout{static_cast<time_t>(wanted / 1000),
                              static_cast<suseconds_t>(wanted % 1000 * 1000)};
        if (setsockopt(socket_.load(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
            return false;
        }
        receiveTimeoutMs_ = wanted;
    }
    return true;
}

void CNxlSocket::WaitReadable(bool watchSocket, std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    pollfd fds[3] = {
        {stopFd_.Get(), POLLIN, 0}, {replyFd_.Get(), POLLIN, 0}, {socket_.load(), POLLIN, 0}};
    // EINTR: the caller looks again.
    if (ppoll(fds, watchSocket ? 3 : 2, &timeout, nullptr) > 0 && fds[1].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(replyFd_.Get(), &count, sizeof count);
    }
}

bool CNxlSocket::FilterReceived(PeerEntry&, const uint8_t*, size_t) {
    return false;
}

void CNxlSocket::OnMessageComplete(const MessageOrigin& origin, const uint8_t* encoded, size_t size,
                                   Peer&) {
    auto notification = std::make_unique<NxlNotification>();
    notification->origin = origin;
    if (!DecodeMessage(encoded, size, *openCodec_, notification->record)) {
        return;  // undecodable: dropped without notice
    }
    std::lock_guard lock(queueLock_);
    queued_.push_back(std::move(notification));
    queuedInPass_ = true;
}

void CNxlSocket::OnReplyComplete(const MessageOrigin& origin, const uint8_t* encoded, size_t size,
                                 Peer& peer, bool onWorker) {
    MessageRecord record;
    if (!DecodeMessage(encoded, size, *openCodec_, record)) {
        return;  // the request times out
    }
    {
        std::lock_guard lock(peer.replySlotLock);
        peer.replySlot = std::move(record);
        peer.replySlotSerial = origin.MessageSerial();
    }
    {
        std::lock_guard lock(eventMutex_);
        peer.event = true;
        eventCv_.notify_all();
    }
    // A request may sleep on the socket whose reply this thread has just taken from it.
    if (readingRequests_.load() > (onWorker ? 0 : 1)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(replyFd_.Get(), &one, sizeof one);
    }
}

void CNxlSocket::QueueNotice(int32_t requestId) {
    auto notification = std::make_unique<NxlNotification>();
    notification->origin.SetSocket(socket_.load());
    notification->origin.SetConnectionId(connectionId_.load());
    notification->record.header.SetRequestId(requestId);
    std::lock_guard lock(queueLock_);
    queued_.push_back(std::move(notification));
    queuedInPass_ = true;
}

void CNxlSocket::PostQueued() {
    {
        std::lock_guard lock(queueLock_);
        posting_.swap(queued_);
    }
    // Outside the lock: a target may take its time, or close the connection.
    for (NxlNotificationPtr& notification : posting_) {
        Post(std::move(notification));
    }
    posting_.clear();
}

void CNxlSocket::Post(NxlNotificationPtr notification) {
    if (target_ != nullptr) {
        target_->PostNotify(std::move(notification));
    }
    // no target: freed here
}

bool CNxlSocket::SendGreeting(const uint8_t* data, int32_t length) {
    CNxlBuffer greeting;
    BuildGreeting(data, length, greeting);
    return SendAll(greeting.Data(), greeting.Size(), true) == greeting.Size();
}

size_t CNxlSocket::SendAll(const uint8_t* data, size_t size, bool blocking) {
    const int fd = socket_.load();
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n =
            send(fd, data + sent, size - sent, MSG_NOSIGNAL | (blocking ? 0 : MSG_DONTWAIT));
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Broken: a reset (its error now taken from the socket) or an earlier one (EPIPE).
            if (BreaksConnection(errno)) {
                if (errno != EPIPE) {
                    sendTookError_.store(true);
                }
                connected_.store(false, std::memory_order_release);
            }
            break;
        }
        // Would block: let the worker watch for write-ready, then wait for it or for stop.
        std::unique_lock lock(eventMutex_);
        ++writeWaiters_;
        ApplySocketInterestLocked();
        const bool ready = eventCv_.wait_for(lock, std::chrono::milliseconds(kWriteWaitMs),
                                             [&] { return writeReadyEvent_ || stopEvent_; });
        --writeWaiters_;
        ApplySocketInterestLocked();
        if (!ready || stopEvent_) {
            break;
        }
        writeReadyEvent_ = false;  // auto reset
    }
    return sent;
}

bool CNxlSocket::Request(const MessageOrigin& origin, const MessageRecord& message,
                         MessageRecord* reply, int32_t* timedOut, const RequestOptions& options) {
    ++inFlight_;
    struct InFlight {
        std::atomic<int>& counter;
        ~InFlight() { --counter; }
    } inFlight{inFlight_};

    if (timedOut != nullptr) {
        *timedOut = 0;
    }
    const std::shared_ptr<Peer> peer = peers_.Find(options.host, options.port);
    if (!peer || peer->closing.load() > 0) {
        return false;
    }
    const std::unique_ptr<const CNxlCodec> ownCodec = OwnCodec(options);
    const bool expectReply = origin.ExpectReply() != 0;
    {
        std::lock_guard lock(eventMutex_);
        peer->event = false;
    }
    if (socket_.load() < 0 || !IsConnected()) {
        return false;
    }
    CNxlBuffer frames;
    int32_t serial = 0;
    const CNxlCodec& codec = ownCodec ? *ownCodec : *openCodec_;
    if (!peer->entry.BuildMessageFrames(message, codec, expectReply, options.withCrc || alwaysCrc_,
                                        frames, &serial)) {
        return false;
    }
    if (!expectReply) {
        return SendAll(frames.Data(), frames.Size()) == frames.Size();
    }
    // The request reads the socket itself while it waits, so that its reply needs no hand-over
    // between threads; the worker leaves incoming data to the requests while they come one
    // after another, and posts whatever else they read.
    ++requestsStarted_;
    ++readingRequests_;
    struct Reading {
        std::atomic<int>& counter;
        ~Reading() { --counter; }
    } reading{readingRequests_};
    if (SendAll(frames.Data(), frames.Size()) != frames.Size()) {
        return false;
    }
    // The worker would otherwise learn of the requests only from a reply that it sees before
    // they do, and while they win that race every reply wakes it for nothing (the socket is
    // read by the time it looks): take incoming data from it at once, on the way to the wait.
    if (!requestsRead_.load(std::memory_order_acquire)) {
        HandOverToRequests();
    }
    if (AwaitReply(*peer, serial, options.timeoutMs, reply)) {
        return true;
    }
    if (timedOut != nullptr) {
        *timedOut = 1;
    }
    return false;
}

std::unique_ptr<const CNxlCodec> CNxlSocket::OwnCodec(const RequestOptions& options) const {
    const int32_t cipherFlags = options.cipherFlags;
    const int32_t compressionFlags = options.compressionFlags;
    // Flags other than 0 replace the defaults for this message only.
    std::unique_ptr<const CNxlCodec> ownCodec;
    if ((cipherFlags != 0 && cipherFlags != codec_.cipherFlags) ||
        (compressionFlags != 0 && compressionFlags != codec_.compressionFlags)) {
        ownCodec = std::make_unique<const CNxlCodec>(
            codec_.key, codec_.keyBits, cipherFlags != 0 ? cipherFlags : codec_.cipherFlags,
            compressionFlags != 0 ? compressionFlags : codec_.compressionFlags);
    }
    return ownCodec;
}

bool CNxlSocket::AwaitReply(Peer& peer, int32_t serial, int timeoutMs, MessageRecord* reply) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const auto spinUntil = std::min(deadline, start + replySpin_.load());
    bool readable = true;
    // Without looking first, sleep at once: the reply cannot be there yet.
    bool look = spinUntil > start;
    for (;;) {
        if (peer.event.load(std::memory_order_acquire)) {
            if (TakeReply(peer, serial, reply)) {
                return true;
            }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stopEvent_.load() || now >= deadline) {
            return false;
        }
        // Most replies on a local network come within a loopback round trip: look for a while
        // before sleeping, which saves the waiter's wake-up on the reply's path. Then sleep in
        // recv itself, or in poll() when another request reads.
        const bool spinning = now < spinUntil;
        bool blocked = false;
        if (readable && (look || !spinning)) {
            readable = ReceiveForRequest(
                peer, spinning ? std::chrono::steady_clock::time_point{} : deadline, blocked);
        }
        look = true;
        if (blocked || peer.event.load(std::memory_order_acquire)) {
            continue;
        }
        if (spinning) {
            std::this_thread::yield();
            continue;
        }
        WaitReadable(readable, deadline);
    }
}

bool CNxlSocket::TakeReply(Peer& peer, int32_t serial, MessageRecord* reply) {
    {
        std::lock_guard lock(eventMutex_);
        peer.event = false;
    }
    std::lock_guard slot(peer.replySlotLock);
    if (peer.replySlotSerial != serial) {
        return false;  // a late reply to an earlier request
    }
    if (reply != nullptr) {
        *reply = std::move(peer.replySlot);
    }
    peer.replySlot = MessageRecord();
    peer.replySlotSerial = 0;
    return true;
}

bool CNxlSocket::WaitPeerEvent(int ms, const std::string& host, int port) {
    const std::shared_ptr<Peer> peer = peers_.Find(host, port);
    if (!peer) {
        return false;
    }
    std::unique_lock lock(eventMutex_);
    const bool signalled =
        eventCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return peer->event.load(); });
    peer->event = false;
    return signalled;
}

bool CNxlSocket::Close() {
    {
        std::lock_guard lock(eventMutex_);
        stopEvent_ = true;
        eventCv_.notify_all();
    }
    if (stopFd_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stopFd_.Get(), &one, sizeof one);
    }
    if (worker_.joinable()) {
        Wake();
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();  // closed from a notification target: the loop ends on stop
        } else {
            worker_.join();  // the worker only waits in poll, which the wake-up ends at once
        }
    }
    // The socket is shut down at once (a request still sending fails) but its descriptor is
    // closed only once the requests inside have left, so that none of them can touch a
    // descriptor that a new socket has reused.
    connected_.store(false, std::memory_order_release);
    platform::CUniqueFd fd(socket_.exchange(-1));
    if (fd) {
        shutdown(fd.Get(), SHUT_RDWR);
    }
    connectionId_.store(0);

    peers_.MarkClosing();
    for (int i = 0; i < kInFlightChecks && inFlight_.load() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kInFlightStepMs));
    }
    {
        std::lock_guard lock(receiveLock_);
        bytesReceived_ = 0;
        readEvents_ = 0;
        receiveTimeoutMs_ = 0;
        streamEnded_.store(false);
        sendTookError_.store(false);
        std::lock_guard queue(queueLock_);
        queued_.clear();  // cut after the worker ended: no one takes them
    }
    {
        std::lock_guard lock(eventMutex_);
        if (fd && interest_ != kNotRegistered) {
            epoll_ctl(epollFd_.Get(), EPOLL_CTL_DEL, fd.Get(), nullptr);
        }
        interest_ = kNotRegistered;
    }
    fd.Reset();
    const bool deleted = peers_.DeleteAll();
    inFlight_.store(0);
    return deleted;
}

}  // namespace kelt::net
