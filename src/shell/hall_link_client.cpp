/*
 * Client end of the hall link: it connects over a Unix socket, sends framed messages and hands the
 * hall's deliveries to a handler. ConnectPath checks the folder, the socket file and the peer's
 * user before it sends the hello; the send and read calls return false while there is no link.
 * SendFrame and Read end a broken link through CloseGone, which runs the gone handler, while Close
 * itself is silent. reader_ is fed successive chunks of one stream, so it is reset together with
 * the socket.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "net/aes.h"
#include "platform/folders.h"
#include "platform/private_sockets.h"
#include "shell/hall_link.h"
#include "shell/hall_link_wire.h"

namespace kelt::shell {
namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

}  // namespace

bool IsHallDeliveryType(std::uint32_t type) {
    return type == kHallDeliverRoster || type == kHallDeliverWatcherArrived ||
           type == kHallDeliverPlayerLeft || type == kHallDeliverShowPlayer ||
           type == kHallDeliverServerState || type == kHallDeliverIgnored13;
}

bool IsHallPostedMessage(std::uint32_t type) {
    return type == kHallGameStartedMessage || type == kHallRelayMessage ||
           type == kHallShowPlayerMessage;
}

std::string GetHallLinkDir() {
    return platform::PrivateSocketDir();
}

bool PrepareHallLinkDir(std::string& dir, std::string& error) {
    return platform::PreparePrivateSocketDir(dir, error);
}

std::string GetHallLinkSocketPath(std::int32_t hallWindow) {
    return GetHallLinkDir() + "/hall-" + std::to_string(hallWindow) + ".sock";
}

CHallLinkClient::CHallLinkClient() = default;

CHallLinkClient::~CHallLinkClient() {
    Close();
}

void CHallLinkClient::Close() {
    fd_.Reset();
    reader_.Reset();
}

// The socket is closed before the handler runs, so the handler finds a link that already answers
// false to IsAlive and to every send.
void CHallLinkClient::CloseGone() {
    Close();
    if (gone_) {
        gone_();
    }
}

bool CHallLinkClient::Connect(std::int32_t hallWindow, const std::optional<HallKey>& key,
                              const HallHello& hello, std::string* error) {
    return ConnectPath(GetHallLinkSocketPath(hallWindow), key, hello, error);
}

// An existing link is closed first, without the gone handler. fd_ is set only after all checks
// have passed, so an earlier failure leaves no link; if the hello then fails, SendFrame closes the
// link and does run the gone handler.
bool CHallLinkClient::ConnectPath(const std::string& socketPath, const std::optional<HallKey>& key,
                                  const HallHello& hello, std::string* error) {
    Close();
    std::string why;
    if (!platform::CheckPrivateFolder(platform::DirectoryOf(socketPath), why) ||
        !hall_wire::CheckSocketFile(socketPath, why)) {
        SetError(error, why);
        return false;
    }
    sockaddr_un address{};
    std::size_t length = 0;
    if (!hall_wire::FillAddress(socketPath, &address, length)) {
        SetError(error, socketPath + ": path too long");
        return false;
    }
    platform::CUniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = socket.Get();
    if (!socket) {
        SetError(error, std::strerror(errno));
        return false;
    }
    // The socket is still blocking here, so connect waits for room when the hall's queue is full
    // instead of failing with EAGAIN.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(length)) !=
        0) {
        SetError(error, socketPath + ": " + std::strerror(errno));
        return false;
    }
    uid_t peer = 0;
    // The checks above looked at the path; this asks the kernel who is really at the other end.
    if (!hall_wire::PeerUid(fd, peer) || peer != getuid()) {
        SetError(error, socketPath + ": the hall runs as another user");
        return false;
    }
    // Read relies on EAGAIN to notice that the socket is drained, and WriteAll can keep its time
    // limit only if send does not block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = std::move(socket);
    key_ = key;

    // Five fields of 4 bytes make 20, in the order in which the server's ReadClient takes them at
    // offsets 0, 4, 8, 12 and 16.
    std::vector<std::uint8_t> data;
    hall_wire::PutU32(data, static_cast<std::uint32_t>(hello.version));
    hall_wire::PutU32(data, static_cast<std::uint32_t>(hello.clientWindow));
    hall_wire::PutU32(data, static_cast<std::uint32_t>(hello.userId));
    hall_wire::PutU32(data, static_cast<std::uint32_t>(hello.tableNo));
    hall_wire::PutU32(data, static_cast<std::uint32_t>(hello.chairNo));
    if (!SendFrame(kHallHello, data, 5000)) {
        SetError(error, socketPath + ": the hall did not take the hello");
        return false;
    }
    return true;
}

bool CHallLinkClient::IsAlive() {
    if (!fd_) {
        return false;
    }
    // POLLRDHUP shows that the hall has hung up even while unread data is still waiting. The zero
    // timeout makes this a mere look, and the link is not closed here.
    pollfd p{fd_.Get(), POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) {
        return errno == EINTR;
    }
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool CHallLinkClient::SendFrame(std::uint32_t type, std::span<const std::uint8_t> data,
                                int timeoutMs) {
    if (!fd_) {
        return false;
    }
    const auto frame = hall_wire::MakeFrame(type, data);
    if (!hall_wire::WriteAll(fd_.Get(), frame.data(), frame.size(), timeoutMs)) {
        CloseGone();  // a frame cut short would shift every later one
        return false;
    }
    return true;
}

bool CHallLinkClient::SendExitReport(bool wasPlaying, std::span<const std::uint8_t> report188,
                                     int timeoutMs) {
    // Asking IsAlive first means that a hall already gone gives a plain false: SendFrame is not
    // reached, so the gone handler does not run from here.
    if (report188.size() != kHallExitReportSize || !IsAlive()) {
        return false;
    }
    return SendFrame(wasPlaying ? kHallExitReportWasPlaying : kHallExitReport, report188,
                     timeoutMs);
}

bool CHallLinkClient::PostHallMessage(std::uint32_t message, std::int32_t param1,
                                      std::int32_t param2, int timeoutMs) {
    if (!IsHallPostedMessage(message) || !IsAlive()) {
        return false;
    }
    // Two fields of 4 bytes: the server takes a posted message only with a length of 8.
    std::vector<std::uint8_t> data;
    hall_wire::PutU32(data, static_cast<std::uint32_t>(param1));
    hall_wire::PutU32(data, static_cast<std::uint32_t>(param2));
    return SendFrame(message, data, timeoutMs);
}

bool CHallLinkClient::ReadDeliveries(const DeliveryHandler& handler) {
    return Read(handler, true);
}

bool CHallLinkClient::ReadEncipheredDeliveries(const DeliveryHandler& handler) {
    return Read(handler, false);
}

// Frames are gathered first and handed on afterwards, so what arrived before a hang-up still
// reaches the handler before CloseGone runs.
bool CHallLinkClient::Read(const DeliveryHandler& handler, bool decipher) {
    if (!fd_) {
        return false;
    }
    std::vector<CHallFrameReader::Delivery> ready;
    bool gone = false;
    std::uint8_t chunk[16384];
    // Bounded, so that a hall that never stops writing cannot hold the caller here.
    for (int round = 0; round < 64; ++round) {
        // One call takes at most 64 * 16384 bytes, which is 1 MiB; the rest stays in the socket
        // for the next call.
        const ssize_t n = recv(fd_.Get(), chunk, sizeof chunk, 0);
        if (n == 0) {
            gone = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            gone = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        reader_.Feed(chunk, static_cast<std::size_t>(n), key_ ? &*key_ : nullptr, decipher, ready);
    }
    for (auto& [type, data] : ready) {
        handler(type, data);
        if (!fd_) {
            return false;  // the handler closed the link
        }
    }
    if (gone) {
        CloseGone();
        return false;
    }
    return true;
}

}  // namespace kelt::shell
