/*
 * Carries bytes between a plain local socket and a TLS session on a TCP socket. Start does the
 * handshake and the pin check on the caller's thread, and only then makes the socket pair and the
 * thread that executes Run. From there on the session and the relay's two data sockets belong to
 * that thread; the owner's one way in is the stop eventfd, which the destructor signals before it
 * joins. Run holds at most one block per direction, so a slow receiver holds back the sender
 * instead of growing a buffer.
 */
#include "net/tls/tls_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace kelt::net::tls {

namespace {

using Clock = std::chrono::steady_clock;

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Never negative, because poll takes a negative timeout as "wait for ever". A deadline that has
// passed gives 0, which makes poll look once and return.
int MsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// TLS may need to write in order to read and the other way round, so the wait follows the status
// and not the call that was made.
short EventsFor(CTlsStream::Status status) {
    return status == CTlsStream::Status::kWantWrite ? POLLOUT : POLLIN;
}

// One direction's bytes on their way, taken in blocks and handed on as the far side takes them.
struct Pending {
    // The bytes from offset onwards are still to be sent. A new block is assigned only when
    // Empty() holds, so nothing unsent is overwritten.
    std::vector<uint8_t> bytes;
    size_t offset = 0;
    bool Empty() const { return offset >= bytes.size(); }
    const uint8_t* Data() const { return bytes.data() + offset; }
    size_t Size() const { return bytes.size() - offset; }
    // With 100 bytes held, Consume(60) leaves offset 60 and Size() 40; Consume(40) then empties
    // the vector and resets offset to 0.
    void Consume(size_t n) {
        offset += n;
        if (Empty()) {
            bytes.clear();
            offset = 0;
        }
    }
};

// 16384 bytes, the most plaintext one TLS record can carry.
constexpr size_t kBlock = 16 * 1024;

}  // namespace

// Takes over tcp: each error return closes it, as the parameter goes out of scope. On failure
// relay stays null and error holds the reason.
CTlsRelay::Started CTlsRelay::Start(platform::CUniqueFd tcp, const Options& options) {
    Started out;
    SslContextPtr context = MakeRoomClientContext();
    if (!tcp || !context || !SetNonBlocking(tcp.Get())) {
        out.error = "cannot set up TLS";
        return out;
    }
    std::unique_ptr<CTlsStream> tls = CTlsStream::ForClient(context.get(), tcp.Get());
    if (!tls) {
        out.error = "cannot set up TLS";
        return out;
    }
    // One deadline covers the whole handshake. Each poll gets just the time left, so neither
    // several round trips nor an interrupting signal start the allowance anew.
    const auto deadline = Clock::now() + std::chrono::seconds(options.handshakeTimeoutS);
    for (;;) {
        const CTlsStream::Result r = tls->Handshake();
        if (r.status == CTlsStream::Status::kDone) {
            break;
        }
        if (r.status != CTlsStream::Status::kWantRead &&
            r.status != CTlsStream::Status::kWantWrite) {
            out.error = "the room refused the TLS handshake";
            return out;
        }
        pollfd p{tcp.Get(), EventsFor(r.status), 0};
        const int rc = ::poll(&p, 1, MsUntil(deadline));
        if (rc == 0) {
            out.error = "the room's TLS handshake timed out";
            return out;
        }
        if (rc < 0 && errno != EINTR) {
            out.error = "the room's TLS handshake failed";
            return out;
        }
    }
    // This must stay ahead of the socket pair: until the pin matches, the caller has no socket to
    // write to, so none of its bytes can reach the wrong peer.
    if (!tls->PeerMatchesPin(options.pinHex)) {
        out.error = kRoomCertificateMismatchText;
        out.pinMismatch = true;
        return out;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        out.error = "cannot make the local socket pair";
        return out;
    }
    // Both ends get an owner at once, so the returns below close them. Only the relay's end is
    // made non-blocking; the caller's end keeps blocking reads.
    platform::CUniqueFd appSide(pair[0]);
    platform::CUniqueFd relaySide(pair[1]);
    platform::CUniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop || !SetNonBlocking(relaySide.Get())) {
        out.error = "cannot make the relay's sockets";
        return out;
    }
    std::unique_ptr<CTlsRelay> relay(new CTlsRelay(
        std::move(context), std::move(tcp), std::move(tls), std::move(relaySide), std::move(stop)));
    // If the thread cannot start, thread_ is not joinable, and the destructor of relay skips the
    // join.
    try {
        relay->thread_ = std::thread(&CTlsRelay::Run, relay.get());
    } catch (const std::system_error&) {
        out.error = "cannot start the relay";
        return out;
    }
    out.relay = std::move(relay);
    out.appSocket = std::move(appSide);
    return out;
}

CTlsRelay::CTlsRelay(SslContextPtr context, platform::CUniqueFd tcp,
                     std::unique_ptr<CTlsStream> tls, platform::CUniqueFd app,
                     platform::CUniqueFd stop)
    : context_(std::move(context)),
      tcp_(std::move(tcp)),
      tls_(std::move(tls)),
      app_(std::move(app)),
      stop_(std::move(stop)) {}

// An eventfd takes exactly eight bytes per write. Run does not read the counter, so it stays
// readable and the signal is not lost if the thread reaches poll later. The join must finish
// before the members that Run uses are destroyed.
CTlsRelay::~CTlsRelay() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_.Get(), &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Moves what each side has to the other as far as it takes it, and waits on the sockets only
// when neither way moved a byte. Ends (closing both) when either side closes or breaks.
void CTlsRelay::Run() {
    Pending toApp;  // deciphered, for the game connection
    Pending toTls;  // from the game connection, to encipher
    bool appClosed = false;
    bool roomClosed = false;
    short readWaits = POLLIN;    // what the TLS read waits for
    short writeWaits = POLLOUT;  // what the TLS write waits for
    std::vector<uint8_t> block(kBlock);
    for (;;) {
        // What each step found it must wait for, this pass only.
        bool readBlocked = false;
        bool writeBlocked = false;
        bool appReadBlocked = false;
        bool appWriteBlocked = false;
        bool moved = false;
        // The next block is read only after the previous one has gone out completely, so bytes
        // keep their order and block can serve both directions.
        if (toApp.Empty() && !roomClosed) {
            const CTlsStream::Result r = tls_->Read(block.data(), block.size());
            if (r.status == CTlsStream::Status::kDone) {
                toApp.bytes.assign(block.begin(), block.begin() + static_cast<long>(r.bytes));
                moved = true;
            } else if (r.status == CTlsStream::Status::kWantRead ||
                       r.status == CTlsStream::Status::kWantWrite) {
                readBlocked = true;
                readWaits = EventsFor(r.status);
            } else {
                roomClosed = true;
            }
        }
        if (!toApp.Empty()) {
            const ssize_t n =
                ::send(app_.Get(), toApp.Data(), toApp.Size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                toApp.Consume(static_cast<size_t>(n));
                moved = true;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                appWriteBlocked = true;
            } else {
                break;  // the game connection is gone
            }
        }
        // A result of 0 is the end of the stream. It only sets appClosed, because bytes already
        // taken may still have to go to the room.
        if (toTls.Empty() && !appClosed) {
            const ssize_t n = ::recv(app_.Get(), block.data(), block.size(), MSG_DONTWAIT);
            if (n > 0) {
                toTls.bytes.assign(block.begin(), block.begin() + n);
                moved = true;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                appReadBlocked = true;
            } else {
                appClosed = true;
            }
        }
        if (!toTls.Empty()) {
            // After a want status toTls is left untouched, so the next pass retries with the same
            // bytes, as OpenSSL requires.
            const CTlsStream::Result r = tls_->Write(toTls.Data(), toTls.Size());
            if (r.status == CTlsStream::Status::kDone) {
                toTls.Consume(r.bytes);
                moved = true;
            } else if (r.status == CTlsStream::Status::kWantRead ||
                       r.status == CTlsStream::Status::kWantWrite) {
                writeBlocked = true;
                writeWaits = EventsFor(r.status);
            } else {
                break;  // the room's side is broken
            }
        }
        // The close notice goes out only after the last byte from the local side has been written.
        if (appClosed && toTls.Empty()) {
            tls_->Shutdown();
            break;
        }
        // What the room sent before closing is delivered to the local side first.
        if (roomClosed && toApp.Empty()) {
            break;
        }
        if (moved) {
            continue;
        }
        // Each socket is watched only for what stopped this pass. If the TLS read wants POLLIN and
        // the write wants POLLOUT, the TCP entry asks for both; the timeout of -1 leaves the stop
        // eventfd as the owner's way to wake it.
        pollfd watch[3] = {{stop_.Get(), POLLIN, 0}, {tcp_.Get(), 0, 0}, {app_.Get(), 0, 0}};
        if (readBlocked) {
            watch[1].events |= readWaits;
        }
        if (writeBlocked) {
            watch[1].events |= writeWaits;
        }
        if (appReadBlocked) {
            watch[2].events |= POLLIN;
        }
        if (appWriteBlocked) {
            watch[2].events |= POLLOUT;
        }
        if (::poll(watch, 3, -1) < 0 && errno != EINTR) {
            break;
        }
        if (watch[0].revents != 0) {
            break;
        }
    }
    // Both sockets go now: the game connection sees its end of stream, the room its close.
    app_.Reset();
    tcp_.Reset();
}

}  // namespace kelt::net::tls
