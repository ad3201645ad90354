/*
 * Finds, tests and waits for TCP ports on the IPv4 loopback address, and tells whether a given
 * process listens on one. The port tests try a real bind, listen or connect on a fresh socket. The
 * process test reads /proc instead, going from address and port to a socket inode and from there
 * to the process's open descriptors.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace kelt::platform {

namespace {

CUniqueFd TcpSocket() {
    return CUniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Port 0 would let bind pick any port, and larger values would wrap in the cast to 16 bits: 65616
// would become 80.
bool ValidPort(int port) {
    return port > 0 && port <= 65535;
}

}  // namespace

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The caller
// gets a number and no socket, so the port is not reserved; 0 means failure.
int FreeLoopbackPort() {
    const CUniqueFd s = TcpSocket();
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (!s.Valid() || ::bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

bool LoopbackPortIsFree(int port) {
    const CUniqueFd s = TcpSocket();
    if (!ValidPort(port) || !s.Valid()) {
        return false;
    }
    const int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = Loopback(port);
    // Listening as well: a bind alone does not meet another bound-only socket with
    // SO_REUSEADDR, a listen does.
    return ::bind(s.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(s.Get(), 1) == 0;
}

bool CanConnectLoopback(int port) {
    const CUniqueFd s = TcpSocket();
    if (!ValidPort(port) || !s.Valid()) {
        return false;
    }
    const sockaddr_in addr = Loopback(port);
    return ::connect(s.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Tries at least once, even with a timeout of 0. An invalid port is not rejected early but waits
// out the whole timeout.
bool WaitForLoopbackPort(int port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!CanConnectLoopback(port)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool ProcessListensOnLoopback(int pid, int port) {
    return ProcessListensOnIpv4(pid, 0x7f000001, port);
}

bool ProcessListensOnIpv4(int pid, uint32_t address, int port) {
    // The inode of the listening socket on address:port (state 0A), from the table of the
    // process's own network namespace (the kernel writes the address in network order).
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::string inode;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(htonl(address)),
                  static_cast<unsigned>(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> node;
        if (local == wanted && state == "0A") {
            inode = node;
            break;
        }
    }
    if (inode.empty()) {
        return false;
    }
    // The table lists sockets of the whole network namespace, so a match alone does not prove that
    // pid owns it. The process must also hold a descriptor whose link reads like "socket:[12345]".
    const std::string target = "socket:[" + inode + "]";
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    DIR* dir = ::opendir(fdDir.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        char link[64] = {};
        const std::string path = fdDir + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n > 0 && target == std::string(link, static_cast<size_t>(n))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace kelt::platform
