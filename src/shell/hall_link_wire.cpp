/*
 * Byte-level helpers shared by both ends of the hall link: they build and decode little-endian
 * frames, check the socket file and the peer's user, and write whole buffers within a time limit.
 * They keep no state of their own, so each call stands alone.
 */
#include "shell/hall_link_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kelt::shell::hall_wire {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        // The lowest byte goes first: 0x0102 becomes 02 01 00 00, whatever the byte order of the
        // machine.
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetU32(p));
}

std::vector<std::uint8_t> MakeFrame(std::uint32_t type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame;
    frame.reserve(8 + data.size());
    PutU32(frame, type);
    PutU32(frame, static_cast<std::uint32_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

bool CheckSocketFile(const std::string& path, std::string& error) {
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link to a socket fails the type check below.
    if (lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        error = path + ": not a socket";
        return false;
    }
    if (st.st_uid != getuid()) {
        error = path + ": owned by another user";
        return false;
    }
    // Mode 0600 passes; 0640 leaves 040 after the mask and is refused.
    if ((st.st_mode & 077) != 0) {
        error = path + ": open to other users";
        return false;
    }
    return true;
}

bool PeerUid(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return false;
    }
    uid = cred.uid;
    return true;
}

bool FillAddress(const std::string& path, void* address, std::size_t& length) {
    auto* un = static_cast<sockaddr_un*>(address);
    std::memset(un, 0, sizeof *un);
    un->sun_family = AF_UNIX;
    // The path must leave room for its closing zero: with the 108 bytes of sun_path on Linux, 107
    // characters are the most. An empty path is refused too.
    if (path.empty() || path.size() >= sizeof un->sun_path) {
        return false;
    }
    std::memcpy(un->sun_path, path.data(), path.size());
    // The 1 counts the closing zero, which memset has already put there.
    length = offsetof(sockaddr_un, sun_path) + path.size() + 1;
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int timeoutMs) {
    // One deadline for the whole buffer: partial writes do not start the time anew.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // Reached when the socket takes nothing for now. With a timeout of 0 this fails at once,
        // though whatever fitted before has been sent.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            return false;
        }
        // A broken connection would otherwise be found only by the next send.
        if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace kelt::shell::hall_wire
