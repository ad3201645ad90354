/*
 * Records the TCP payload that passes between one server address and port and its clients, and
 * joins it into byte streams by client port. Start opens the packet socket and starts a thread;
 * that thread reads packets in Run and hands the IPv4 ones to Take, which files their payload by
 * direction and offset. Take, Streams and FromServerSeen share lock_, and the last two return
 * copies, so results can be read while the capture still runs.
 */
#include "packet_capture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net_namespaces.h"

namespace kelt::cluster {

CPacketCapture::~CPacketCapture() {
    Stop();
}

bool CPacketCapture::Start(const std::string& namespacePath, const std::string& serverAddress,
                           uint16_t serverPort, std::string* error) {
    if (::inet_pton(AF_INET, serverAddress.c_str(), &server_) != 1) {
        *error = "bad address " + serverAddress;
        return false;
    }
    port_ = serverPort;
    // Cooked: every packet from its network header on, on every interface. Only a socket for
    // all protocols sees what the namespace sends as well as what it gets.
    fd_ = SocketInNamespace(namespacePath, AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
    if (fd_ < 0) {
        *error = "cannot open a packet socket in " + namespacePath;
        return false;
    }
    const int buffer = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    thread_ = std::thread(&CPacketCapture::Run, this);
    return true;
}

void CPacketCapture::Stop() {
    // Run looks at stop_ between polls, so the join ends soon even without traffic. The socket is
    // closed only after the join, or the thread could poll a descriptor number that had been
    // reused. A second call finds nothing to join or close, so the destructor may follow an
    // explicit Stop.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void CPacketCapture::Run() {
    std::vector<uint8_t> packet(1 << 17);  // offloaded segments come whole
    while (!stop_) {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, 50) != 1) {
            continue;
        }
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n > 0 && from.sll_protocol == htons(ETH_P_IP)) {
            Take(packet.data(), static_cast<size_t>(n));
        }
    }
}

void CPacketCapture::Take(const uint8_t* p, size_t size) {
    if (size < 20 || (p[0] >> 4) != 4 || p[9] != IPPROTO_TCP) {
        return;
    }
    const size_t ipLength = (p[0] & 15u) * 4u;
    // The IP length field leaves out link padding: 46 bytes received with a length of 40 and two
    // 20-byte headers carry no payload, not 6 bytes. The minimum with size keeps reads inside what
    // was received.
    const size_t total = std::min<size_t>(size, static_cast<size_t>(p[2] << 8 | p[3]));
    if (total < ipLength + 20) {
        return;
    }
    uint32_t source = 0;
    uint32_t target = 0;
    std::memcpy(&source, p + 12, 4);
    std::memcpy(&target, p + 16, 4);
    const uint8_t* tcp = p + ipLength;
    const uint16_t sourcePort = static_cast<uint16_t>(tcp[0] << 8 | tcp[1]);
    const uint16_t targetPort = static_cast<uint16_t>(tcp[2] << 8 | tcp[3]);
    const bool toServer = target == server_ && targetPort == port_;
    const bool fromServer = source == server_ && sourcePort == port_;
    if (!toServer && !fromServer) {
        return;
    }
    const uint32_t seq = static_cast<uint32_t>(tcp[4]) << 24 | static_cast<uint32_t>(tcp[5]) << 16 |
                         static_cast<uint32_t>(tcp[6]) << 8 | tcp[7];
    const size_t tcpLength = (tcp[12] >> 4) * 4u;
    const bool syn = (tcp[13] & 0x02) != 0;
    if (ipLength + tcpLength > total) {
        return;
    }
    std::lock_guard hold(lock_);
    auto& pair = seen_[toServer ? sourcePort : targetPort];
    Direction& d = toServer ? pair.first : pair.second;
    // A SYN uses up one sequence number, so after a SYN with 1000 the first payload byte is 1001.
    // Each direction has its own SYN and start.
    if (syn) {
        d.synSeen = true;
        d.first = seq + 1;
        return;
    }
    const size_t payload = total - ipLength - tcpLength;
    if (!d.synSeen || payload == 0) {
        return;
    }
    // Unsigned subtraction stays right when sequence numbers wrap: first 0xFFFFFFF0 and seq 0x10
    // give offset 32.
    const uint32_t offset = seq - d.first;
    // A repeated offset keeps its first time and its place, so seen stays in order of arrival, not
    // of offset.
    const auto sighting = d.sightings.find(offset);
    if (sighting == d.sightings.end()) {
        d.sightings[offset] = d.seen.size();
        d.seen.push_back({offset, payload, std::chrono::steady_clock::now()});
    } else if (d.seen[sighting->second].size < payload) {
        d.seen[sighting->second].size = payload;  // sent again with more behind it
    }
    std::vector<uint8_t>& part = d.parts[offset];
    if (part.size() < payload) {
        part.assign(tcp + tcpLength, tcp + tcpLength + payload);
    }
}

std::vector<uint8_t> CPacketCapture::Joined(const Direction& d) {
    std::vector<uint8_t> out;
    for (const auto& [offset, bytes] : d.parts) {
        if (offset > out.size()) {
            break;  // a hole: what follows it was not seen
        }
        // Parts come by rising offset and may overlap. With 100 bytes joined, a part of 70 bytes
        // at offset 60 skips 40 and adds 30; one of 30 bytes there adds nothing.
        const size_t skip = out.size() - offset;
        if (skip < bytes.size()) {
            out.insert(out.end(), bytes.begin() + static_cast<long>(skip), bytes.end());
        }
    }
    return out;
}

std::map<uint16_t, CPacketCapture::Stream> CPacketCapture::Streams() const {
    std::lock_guard hold(lock_);
    std::map<uint16_t, Stream> out;
    for (const auto& [port, pair] : seen_) {
        if (pair.first.synSeen) {
            out[port] = {Joined(pair.first), Joined(pair.second)};
        }
    }
    return out;
}

std::map<uint16_t, std::vector<CPacketCapture::Seen>> CPacketCapture::FromServerSeen() const {
    std::lock_guard hold(lock_);
    std::map<uint16_t, std::vector<Seen>> out;
    for (const auto& [port, pair] : seen_) {
        if (pair.second.synSeen) {
            out[port] = pair.second.seen;
        }
    }
    return out;
}

}  // namespace kelt::cluster
