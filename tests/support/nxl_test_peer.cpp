/*
 * Plays the far end of an NXL connection for tests, on the loopback address. One thread accepts;
 * each new connection replaces the previous one and gets a reader thread, which collects the
 * greeting, feeds the remaining bytes to entry_ and passes the deliveries to the handler.
 * sendLock_ covers a whole outgoing message and lock_ the shared state; where both are needed,
 * sendLock_ is taken first. Changes under lock_ are announced through changed_, on which the Wait
 * methods sleep.
 */
#include "support/nxl_test_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "net/byte_order.h"
#include "net/nxl_buffer.h"

namespace kelt::test {

using net::CNxlBuffer;
using net::CNxlCodec;

NxlTestPeer::NxlTestPeer() : NxlTestPeer(Options{}) {}

NxlTestPeer::NxlTestPeer(Options options) : options_(std::move(options)) {}

NxlTestPeer::~NxlTestPeer() {
    Stop();
}

// On failure the descriptors opened so far stay in the members, for Stop to close.
bool NxlTestPeer::Start() {
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&NxlTestPeer::Run, this);
    return true;
}

// The flag is set before the byte is written, so the accept thread finds it when it wakes. That
// thread is joined first, so no new client can appear while the current one is dropped, and the
// descriptors are closed last.
void NxlTestPeer::Stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = write(wakePipe_[1], &byte, 1);
        thread_.join();
    }
    DropClient();
    // DropClient does not join when the connection was already gone, so a finished reader may
    // still be waiting here.
    if (reader_.joinable()) {
        reader_.join();
    }
    // Resetting to -1 keeps a second Stop, such as the destructor's, from closing the numbers
    // again.
    for (int* fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void NxlTestPeer::SetHandler(Handler handler) {
    // Shared, so that a handler replaced during its own call lives until the call ends. An empty
    // handler becomes null and is not called.
    auto shared = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    handler_ = std::move(shared);
}

NxlTestPeer::Handler NxlTestPeer::EchoHandler() {
    return [](NxlTestPeer& peer, const net::NxlDelivery& delivery) {
        // Only messages that ask for a reply get one, addressed by the serial of the request.
        if (delivery.origin.ExpectReply() != 0) {
            peer.SendReply(delivery.record, delivery.origin.MessageSerial());
        }
    };
}

void NxlTestPeer::Run() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
        }
        pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            // The pipe does not block, so the loop ends with an error result once it is empty.
            for (char drain[64]; read(wakePipe_[0], drain, sizeof drain) > 0;) {
            }
            continue;  // re-check stop
        }
        if (fds[1].revents != 0) {
            Accept();
        }
    }
}

void NxlTestPeer::Accept() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    DropClient();  // a new connection replaces the old one
    // The old reader uses entry_ without a lock, so it must have ended before entry_ is replaced
    // below.
    if (reader_.joinable()) {
        reader_.join();
    }
    {
        // Both locks are needed: senders use entry_ and codec_ under sendLock_, the getters read
        // their fields under lock_.
        std::lock_guard send(sendLock_);
        std::lock_guard guard(lock_);
        clientFd_ = fd;
        ++connections_;
        // The key is asked for anew at each connection and has to be set before the codec is built
        // from the options.
        if (keyOnAccept_) {
            options_.codec.key = keyOnAccept_();
        }
        greetingDone_ = !options_.expectGreeting;
        greeting_.clear();
        streamBroken_ = false;
        entry_ = std::make_unique<net::PeerEntry>();
        codec_ = std::make_unique<const CNxlCodec>(options_.codec);
        changed_.notify_all();
    }
    reader_ = std::thread(&NxlTestPeer::ReadClient, this, fd);
}

void NxlTestPeer::ReadClient(int fd) {
    const CNxlCodec codec(options_.codec);
    uint8_t block[4096];
    net::CNxlDeliveries deliveries;
    for (;;) {
        const ssize_t n = recv(fd, block, sizeof block, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // closed by the client, or shut down by us
        }
        const uint8_t* data = block;
        size_t size = static_cast<size_t>(n);
        {
            std::lock_guard guard(lock_);
            // The greeting is a 4-byte little-endian length and that many bytes: with length 3 it
            // is complete at 7 bytes, with zero or a negative length at 4. What follows in the
            // same block goes on to entry_.
            while (!greetingDone_ && size > 0) {
                greeting_.push_back(*data++);
                --size;
                if (greeting_.size() >= 4 &&
                    greeting_.size() ==
                        4 + static_cast<size_t>(std::max(0, net::GetLe32(greeting_.data())))) {
                    greetingDone_ = true;
                    changed_.notify_all();
                }
            }
            // After a broken stream the bytes are still read and dropped, so the client can go on
            // writing and its close is noticed.
            if (streamBroken_) {
                continue;
            }
        }
        deliveries.clear();
        const bool ok = entry_->Receive(data, size, codec, deliveries);
        std::shared_ptr<const Handler> handler;
        {
            std::lock_guard guard(lock_);
            streamBroken_ = !ok;
            if (options_.keepDeliveries) {
                received_.insert(received_.end(), deliveries.begin(), deliveries.end());
            }
            handler = handler_;
            changed_.notify_all();
        }
        // Called without lock_, because a handler that sends gets to SendLocked, which takes it.
        // The deliveries are recorded earlier, so WaitForMessages can return before the handler
        // has run.
        if (handler) {
            for (const net::NxlDelivery& delivery : deliveries) {
                (*handler)(*this, delivery);
            }
        }
    }
}

void NxlTestPeer::DropClient() {
    int fd = -1;
    {
        // Taking sendLock_ waits for a running send to finish, so no sender still uses the
        // descriptor when it is closed.
        std::lock_guard send(sendLock_);
        std::lock_guard guard(lock_);
        fd = clientFd_;
        clientFd_ = -1;
        changed_.notify_all();
    }
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);  // ends the reader's recv
        // A handler may close the connection from the reader thread, which cannot join itself;
        // Accept or Stop joins it later.
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
            reader_.join();
        }
        close(fd);
    }
}

void NxlTestPeer::CloseConnection() {
    DropClient();
}

// The caller holds sendLock_. lock_ is held only to read the descriptor, so a send that blocks
// does not stop the reader or the getters.
bool NxlTestPeer::SendLocked(const CNxlBuffer& bytes) {
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        fd = clientFd_;
    }
    if (fd < 0) {
        return false;
    }
    size_t sent = 0;
    while (sent < bytes.Size()) {
        // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
        // connection into an error instead of a signal that would end the process.
        const ssize_t n = send(fd, bytes.Data() + sent, bytes.Size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool NxlTestPeer::SendMessage(const net::MessageRecord& record, bool expectReply) {
    std::lock_guard send(sendLock_);
    // There is no entry before the first connection. After a drop it is still there, and
    // SendLocked is what returns false.
    if (!entry_) {
        return false;
    }
    frames_.Clear();
    return entry_->BuildMessageFrames(record, *codec_, expectReply, options_.withCrc, frames_) &&
           SendLocked(frames_);
}

bool NxlTestPeer::SendReply(const net::MessageRecord& record, int32_t replyToSerial) {
    std::lock_guard send(sendLock_);
    if (!entry_) {
        return false;
    }
    frames_.Clear();
    return entry_->BuildReplyFrames(record, *codec_, replyToSerial, options_.withCrc, frames_) &&
           SendLocked(frames_);
}

// Goes round entry_ and the codec, so a test can send bytes that form no valid frame.
bool NxlTestPeer::SendRaw(const uint8_t* data, size_t size) {
    std::lock_guard send(sendLock_);
    return SendLocked(CNxlBuffer(data, size));
}

bool NxlTestPeer::WaitForConnection(int timeoutMs) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return clientFd_ >= 0 && greetingDone_; });
}

bool NxlTestPeer::WaitForMessages(size_t count, int timeoutMs) {
    std::unique_lock guard(lock_);
    // The count runs over all connections, as Accept does not clear received_. With keepDeliveries
    // off it stays at 0, and waiting for one message or more times out.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

// Returns a copy, because the reader may add to the list as soon as the lock is released.
std::vector<net::NxlDelivery> NxlTestPeer::Received() const {
    std::lock_guard guard(lock_);
    return received_;
}

std::vector<uint8_t> NxlTestPeer::Greeting() const {
    std::lock_guard guard(lock_);
    return greeting_;
}

int NxlTestPeer::Connections() const {
    std::lock_guard guard(lock_);
    return connections_;
}

bool NxlTestPeer::StreamBroken() const {
    std::lock_guard guard(lock_);
    return streamBroken_;
}

}  // namespace kelt::test
