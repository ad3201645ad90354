/*
 * Hall end of the link: it listens on a Unix socket, keeps the connected clients, sends them
 * enciphered deliveries and turns their frames into listener calls. Poll drives it: it waits
 * without holding mutex_, then flushes, reads, accepts and drops under it, and runs the gathered
 * events after releasing it. Deliver sends what the socket takes at once and leaves the rest in
 * the client's output for Poll. Clients that fail are only noted in dropped_, and Poll removes
 * them at the end of its pass. Listen or ListenPath must have succeeded before Poll does anything.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/aes.h"
#include "platform/folders.h"
#include "platform/private_sockets.h"
#include "shell/hall_link.h"
#include "shell/hall_link_wire.h"

namespace kelt::shell {
namespace {

constexpr std::size_t kMaxClientFrameData = 1024;           // clients only send small frames
constexpr std::size_t kMaxPendingOutput = 4 * 1024 * 1024;  // a client that reads nothing
// Clients that have not yet sent a hello count too, since AcceptClients compares this with the
// size of clients_.
constexpr std::size_t kMaxClients = 256;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

}  // namespace

// One connection from accept to removal. Received bytes wait in input until a frame is complete,
// and unsent ones in output until the socket takes them; hello means something only once greeted
// is set.
struct CHallLinkServer::Client {
    int id = 0;
    platform::CUniqueFd fd;
    bool greeted = false;
    HallHello hello;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
};

using Events = std::vector<std::function<void(IHallLinkListener&)>>;

CHallLinkServer::CHallLinkServer() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CHallLinkServer::~CHallLinkServer() {
    Close();
}

bool CHallLinkServer::Listen(std::int32_t hallWindow, const HallKey& key, std::string* error) {
    std::string dir;
    std::string why;
    if (!PrepareHallLinkDir(dir, why)) {
        SetError(error, why);
        return false;
    }
    return ListenPath(GetHallLinkSocketPath(hallWindow), key, error);
}

bool CHallLinkServer::ListenPath(const std::string& socketPath, const HallKey& key,
                                 std::string* error) {
    // This also removes the server's own socket file, so the probe below cannot find this same
    // server answering.
    Close();
    std::string why;
    if (!platform::CheckPrivateFolder(platform::DirectoryOf(socketPath), why)) {
        SetError(error, why);
        return false;
    }
    sockaddr_un address{};
    std::size_t length = 0;
    if (!hall_wire::FillAddress(socketPath, &address, length)) {
        SetError(error, socketPath + ": path too long");
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link counts as something other than a socket and
    // is left alone.
    if (lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            SetError(error, socketPath + ": exists and is not a socket");
            return false;
        }
        // A socket nobody answers on is left over from a hall that ended: replace it.
        const platform::CUniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A hall reached by the probe sees a client that leaves without a hello, which DropClient
        // does not report to its listener.
        const bool answered =
            probe && connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address),
                             static_cast<socklen_t>(length)) == 0;
        if (answered) {
            SetError(error, socketPath + ": another hall listens there");
            return false;
        }
        unlink(socketPath.c_str());
    }
    platform::CUniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = listener.Get();
    if (!listener) {
        SetError(error, std::strerror(errno));
        return false;
    }
    // The socket file takes the socket's mode at bind: no moment with wider rights.
    fchmod(fd, 0600);
    // listen comes last: until then connections are refused, so no client gets in before the file
    // has its mode.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(length)) !=
            0 ||
        chmod(socketPath.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        SetError(error, socketPath + ": " + std::strerror(errno));
        return false;
    }
    std::lock_guard lock(mutex_);
    listenFd_ = std::move(listener);
    path_ = socketPath;
    key_ = key;
    return true;
}

// Clients are removed without an OnHallClientGone. The file is unlinked only if this server was
// listening, so closing after a failed ListenPath does not take away another hall's socket.
void CHallLinkServer::Close() {
    std::lock_guard lock(mutex_);
    clients_.clear();
    if (listenFd_) {
        listenFd_.Reset();
        unlink(path_.c_str());
    }
    path_.clear();
}

// Adds 1 to the eventfd's counter, which makes a waiting poll return. Several wakes add up and one
// read clears them. The result can be ignored: a write refused because the counter is full leaves
// it readable anyway.
void CHallLinkServer::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_.Get(), &one, sizeof one);
}

std::map<int, HallHello> CHallLinkServer::Clients() const {
    std::lock_guard lock(mutex_);
    std::map<int, HallHello> out;
    for (const auto& [id, client] : clients_) {
        if (client->greeted) {
            out.emplace(id, client->hello);
        }
    }
    return out;
}

// True means that the frame was sent or queued, not that the client has read it. A client is
// refused until its hello has come.
bool CHallLinkServer::Deliver(int clientId, std::uint32_t type,
                              std::span<const std::uint8_t> plain) {
    if (!IsHallDeliveryType(type) || plain.size() > kHallMaxFrameData) {
        return false;
    }
    std::vector<std::uint8_t> blocks(plain.begin(), plain.end());
    // Rounds up to whole cipher blocks and fills with zeros: with blocks of 16, 20 bytes become
    // (20 + 15) / 16 * 16 = 32, while 0 stays 0. The frame carries the padded length, so the
    // receiver sees the padding.
    blocks.resize((blocks.size() + net::Aes::kBlockSize - 1) / net::Aes::kBlockSize *
                  net::Aes::kBlockSize);
    std::lock_guard lock(mutex_);
    auto it = clients_.find(clientId);
    if (it == clients_.end() || !it->second->greeted) {
        return false;
    }
    if (!blocks.empty() && !net::AesEcbEncrypt(key_.data(), key_.size(), blocks.data(),
                                               blocks.data(), blocks.size())) {
        return false;
    }
    Client& client = *it->second;
    const auto frame = hall_wire::MakeFrame(type, blocks);
    // The frame is refused whole, so the stream stays in step. With 4194000 bytes waiting, a frame
    // of 400 would make 4194400, above the limit of 4194304. The client is removed by the Poll
    // that Wake brings on, which also reports it gone.
    if (client.output.size() + frame.size() > kMaxPendingOutput) {
        dropped_.push_back(clientId);
        Wake();
        return false;
    }
    // New frames go behind those still waiting, which keeps their order even when the socket could
    // take more now.
    client.output.insert(client.output.end(), frame.begin(), frame.end());
    FlushClient(client);
    if (!client.output.empty()) {
        Wake();  // let Poll wait for the socket to take the rest
    }
    return true;
}

// The listener is not told: the client is erased here, so a later DropClient for the same id finds
// nothing and queues no event.
void CHallLinkServer::Disconnect(int clientId) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(clientId);
    if (it != clients_.end()) {
        clients_.erase(it);
    }
}

// Needs mutex_ held. A full socket leaves the rest in output for a later POLLOUT. A failed client
// is noted and not erased, so the reference held by the caller stays valid. MSG_NOSIGNAL turns a
// broken connection into an error instead of a SIGPIPE.
void CHallLinkServer::FlushClient(Client& client) {
    while (!client.output.empty()) {
        const ssize_t n = send(client.fd.Get(), client.output.data(), client.output.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.output.erase(client.output.begin(), client.output.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                dropped_.push_back(client.id);
            }
            return;
        }
    }
}

// Takes connections until accept4 fails; the listener is non-blocking, so an empty queue ends the
// loop instead of stalling it under the mutex.
void CHallLinkServer::AcceptClients() {
    for (;;) {
        platform::CUniqueFd fd(
            accept4(listenFd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            return;
        }
        uid_t peer = 0;
        if (!hall_wire::PeerUid(fd.Get(), peer) || peer != getuid() ||
            clients_.size() >= kMaxClients) {
            // The descriptor closes itself at the end of this round, which is all the refused
            // client sees.
            continue;
        }
        auto client = std::make_unique<Client>();
        // Ids come from a counter and not from descriptors, which the system reuses: a late
        // Deliver for a departed client does not reach a newcomer on the same descriptor.
        client->id = nextClientId_++;
        client->fd = std::move(fd);
        clients_.emplace(client->id, std::move(client));
    }
}

// An id can stand in dropped_ more than once; the second call finds no client, so its departure is
// reported once. A client that never greeted was never announced and leaves silently.
void CHallLinkServer::DropClient(int clientId, Events& events) {
    auto it = clients_.find(clientId);
    if (it == clients_.end()) {
        return;
    }
    const bool greeted = it->second->greeted;
    clients_.erase(it);
    if (greeted) {
        events.push_back([clientId](IHallLinkListener& l) { l.OnHallClientGone(clientId); });
    }
}

// Takes at most 16 * 4096 = 65536 bytes, then splits them into frames; poll reports the socket
// again if more is waiting. Frames received before a hang-up are still handled, so an exit report
// sent just before closing comes ahead of the gone event.
void CHallLinkServer::ReadClient(Client& client, Events& events) {
    std::uint8_t chunk[4096];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = recv(client.fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) {
            dropped_.push_back(client.id);
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                dropped_.push_back(client.id);
            }
            break;
        }
        client.input.insert(client.input.end(), chunk, chunk + n);
    }
    std::size_t pos = 0;
    const int id = client.id;
    while (client.input.size() - pos >= kHallFrameHeaderSize) {
        const std::uint8_t* head = client.input.data() + pos;
        const std::uint32_t type = hall_wire::GetU32(head);
        const std::uint32_t length = hall_wire::GetU32(head + 4);
        if (length > kMaxClientFrameData) {
            dropped_.push_back(id);  // no client sends that much: not one of ours
            return;
        }
        // The frame is not complete yet. For example, of 20 bytes a posted message takes 8 + 8 =
        // 16, and the remaining 4 wait for a later read.
        if (client.input.size() - pos - kHallFrameHeaderSize < length) {
            break;
        }
        const std::uint8_t* data = head + kHallFrameHeaderSize;
        pos += kHallFrameHeaderSize + length;
        if (!client.greeted) {
            // The first frame must be a hello of the exact size and version. Once greeted, a
            // further hello matches no branch and changes nothing.
            if (type != kHallHello || length != kHallHelloSize ||
                hall_wire::GetU32(data) != kHallLinkVersion) {
                dropped_.push_back(id);
                return;
            }
            client.greeted = true;
            client.hello = HallHello{hall_wire::GetI32(data), hall_wire::GetI32(data + 4),
                                     hall_wire::GetI32(data + 8), hall_wire::GetI32(data + 12),
                                     hall_wire::GetI32(data + 16)};
            // Events hold copies, because the client and its input may be gone when Poll runs
            // them.
            events.push_back([id, hello = client.hello](IHallLinkListener& l) {
                l.OnHallClientHello(id, hello);
            });
        } else if ((type == kHallExitReport || type == kHallExitReportWasPlaying) &&
                   length == kHallExitReportSize) {
            std::vector<std::uint8_t> report(data, data + length);
            const bool wasPlaying = type == kHallExitReportWasPlaying;
            events.push_back([id, wasPlaying, report = std::move(report)](IHallLinkListener& l) {
                l.OnHallExitReport(id, wasPlaying, report);
            });
        } else if (IsHallPostedMessage(type) && length == 8) {
            const std::int32_t p1 = hall_wire::GetI32(data);
            const std::int32_t p2 = hall_wire::GetI32(data + 4);
            events.push_back([id, type, p1, p2](IHallLinkListener& l) {
                l.OnHallPostedMessage(id, type, p1, p2);
            });
        }
        // Anything else is ignored.
    }
    // Handled frames are removed in one go, and an unfinished one moves to the front.
    client.input.erase(client.input.begin(),
                       client.input.begin() + static_cast<std::ptrdiff_t>(pos));
}

// False means that the server is not listening or that poll failed; a wait that merely timed out
// gives true. A lowered timeout still lets noted drops be handled at once.
bool CHallLinkServer::Poll(IHallLinkListener& listener, int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    {
        std::lock_guard lock(mutex_);
        if (!listenFd_) {
            return false;
        }
        fds.push_back(pollfd{wakeFd_.Get(), POLLIN, 0});
        fds.push_back(pollfd{listenFd_.Get(), POLLIN, 0});
        for (const auto& [id, client] : clients_) {
            // POLLOUT is asked for only while output is waiting; an idle socket is nearly always
            // writable and would end every wait at once.
            const short events =
                static_cast<short>(POLLIN | (client->output.empty() ? 0 : POLLOUT));
            fds.push_back(pollfd{client->fd.Get(), events, 0});
            ids.push_back(id);
        }
        if (!dropped_.empty()) {
            timeoutMs = 0;
        }
    }
    // Waiting without the mutex lets Deliver and Disconnect work meanwhile. After EINTR the
    // revents are still 0, so the pass goes on and handles only the noted drops.
    if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
        return false;
    }
    Events events;
    {
        std::lock_guard lock(mutex_);
        // Close may have run during the wait.
        if (!listenFd_) {
            return false;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wakeFd_.Get(), &count, sizeof count);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // ids[i] belongs to fds[i + 2], after the wake and listening descriptors. The lookup
            // is by id because Disconnect may have removed the client during the wait.
            auto it = clients_.find(ids[i]);
            const short revents = fds[i + 2].revents;
            if (it == clients_.end() || revents == 0) {
                continue;
            }
            if ((revents & POLLOUT) != 0) {
                FlushClient(*it->second);
            }
            // Hang-ups and errors go the same way as data: recv in ReadClient returns them and
            // notes the client as dropped.
            if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                ReadClient(*it->second, events);
            }
        }
        if (fds[1].revents != 0) {
            AcceptClients();
        }
        for (const int id : dropped_) {
            DropClient(id, events);
        }
        dropped_.clear();
    }
    // A client named in an event may already be gone, in which case a Deliver to it from the
    // listener just returns false.
    for (auto& event : events) {
        event(listener);
    }
    return true;
}

}  // namespace kelt::shell
