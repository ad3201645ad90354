/*
 * Keeps the programs' local sockets in a folder closed to other users and exchanges one-line
 * messages over such sockets. The folder is chosen from the environment, then created and checked
 * before an admin socket path inside it is handed out. Asking a socket is independent of that: it
 * takes the path it is given, sends the line and gathers the answer until a line break, the end of
 * the stream or a deadline.
 */
#include "platform/private_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace kelt::platform {

std::string PrivateSocketDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat runtimeInfo {};
    // A runtime folder named in the environment but missing (a login without a session
    // manager) falls back to the temporary folder, like the desktop's own tools do.
    if (runtime != nullptr && *runtime == '/' && stat(runtime, &runtimeInfo) == 0 &&
        S_ISDIR(runtimeInfo.st_mode)) {
        std::string dir = runtime;
        if (dir.back() != '/') {
            dir += '/';
        }
        return dir + "kelt";
    }
    return "/tmp/kelt-" + std::to_string(getuid());
}

bool CheckPrivateFolder(const std::string& dir, std::string& error) {
    struct stat st {};
    // lstat does not follow a link, so a link to a suitable folder is refused as "not a folder".
    if (lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        error = dir + ": owned by another user";
        return false;
    }
    // 077 selects the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        error = dir + ": open to other users";
        return false;
    }
    return true;
}

bool PreparePrivateSocketDir(std::string& dir, std::string& error) {
    dir = PrivateSocketDir();
    // An existing folder is no error yet; its type, owner and mode are unknown, so the check below
    // decides.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    return CheckPrivateFolder(dir, error);
}

std::string AdminSocketPath(int port) {
    std::string dir;
    std::string error;
    if (!PreparePrivateSocketDir(dir, error)) {
        return {};
    }
    return dir + "/server-" + std::to_string(port) + ".admin";
}

Result<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                   int timeoutMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its zero byte, which the copy below includes, so a length equal to
    // the array's size is already too long.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return Status::Fail("no socket path");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const CUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Status::Fail(std::strerror(errno));
    }
    const std::string out = line + "\n";
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that would
    // end the program.
    if (::send(fd.Get(), out.data(), out.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(out.size())) {
        return Status::Fail(std::strerror(errno));
    }
    // Fixed once, so an answer arriving in many small pieces cannot extend the wait with each
    // piece.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    char buffer[4096];
    while (got.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd.Get(), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            return Status::Fail("no answer in time");
        }
        const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            // A peer that closes without a line break has still answered if anything arrived: "ok"
            // is returned whole, because substr accepts npos as its length. After a line break,
            // further text is dropped.
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    if (got.empty()) {
        return Status::Fail("no answer");
    }
    return got.substr(0, got.find('\n'));
}

}  // namespace kelt::platform
