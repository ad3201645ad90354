// kelt-local: the one-command local game. Starts kelt-server and kelt-hall (which starts four
// computer players and the GUI client) with the user's data in the user's data folder, and
// ends them all when the client is closed. Usage:
//   kelt-local [--watch] [--no-client] [--verbose]
//   --watch      watch five computer players instead of playing
//   --no-client  run the table without the GUI client (until interrupted)
//   --verbose    the server tells who enters and how each deal ends
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "hall/local_setup.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "server/user_store.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}

bool PortIsFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void Stop(kelt::platform::CProcess& p) {
    if (p.IsStarted() && p.IsRunning()) {
        p.Kill(SIGTERM);
        if (!p.Wait(5000)) {
            p.Kill(SIGKILL);
            p.Wait(2000);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool watch = false;
    bool client = true;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--no-client") {
            client = false;
        } else {
            std::fprintf(stderr, "usage: kelt-local [--watch] [--no-client] [--verbose]\n");
            return 2;
        }
    }
    // The command the user typed, for the advice below (scripts/play names itself).
    const char* launcher = std::getenv("KELT_LAUNCHER");
    const char* self = launcher && *launcher ? launcher : argv[0];
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (client && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "kelt-local: there is no display ($DISPLAY is not set), so the game window "
                     "cannot open.\n"
                     "Run it on a virtual display instead, e.g.:\n"
                     "  xvfb-run -a -s \"-screen 0 1280x1024x24\" %s%s\n"
                     "or start the table without a window: %s --no-client\n",
                     self, watch ? " --watch" : "", self);
        return 1;
    }
    const std::string programDir = kelt::platform::DirectoryOf(kelt::platform::GetOwnProgramPath());
    const std::string dataDir = kelt::platform::GetUserDataDir();
    constexpr int kDefaultPort = 21204;
    const int port = PortIsFree(kDefaultPort) ? kDefaultPort : FreePort();
    kelt::hall::LocalFiles files;
    std::string error;
    if (!kelt::hall::PrepareLocalFiles(dataDir, programDir, kDefaultPort, &files, &error)) {
        std::fprintf(stderr, "kelt-local: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    kelt::platform::CProcess server;
    std::vector<std::string> serverArgs = {"--settings", files.serverSettings, "--port",
                                           std::to_string(port)};
    if (verbose) {
        serverArgs.push_back("--verbose");
    }
    if (!server.Start(programDir + "kelt-server", serverArgs, {}, &error)) {
        std::fprintf(stderr, "kelt-local: cannot start kelt-server: %s\n", error.c_str());
        return 1;
    }
    bool up = false;
    for (int i = 0; i < 100 && !up && server.IsRunning(); ++i) {
        up = CanConnect(port);
        if (!up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!up) {
        std::fprintf(stderr, "kelt-local: kelt-server did not come up on port %d\n", port);
        Stop(server);
        return 1;
    }
    std::vector<std::string> hallArgs = {"--settings", files.hallSettings, "--server-port",
                                         std::to_string(port)};
    // Watching, or no window at all: five computer players fill the table.
    if (watch || !client) {
        hallArgs.push_back("--bots");
        hallArgs.push_back("5");
    }
    if (watch) {
        hallArgs.push_back("--watch");
    }
    if (!client) {
        hallArgs.push_back("--no-client");
    }
    kelt::platform::CProcess hall;
    if (!hall.Start(programDir + "kelt-hall", hallArgs, {}, &error)) {
        std::fprintf(stderr, "kelt-local: cannot start kelt-hall: %s\n", error.c_str());
        Stop(server);
        return 1;
    }
    std::printf("kelt-local: game server on 127.0.0.1:%d, data in %s\n", port, dataDir.c_str());
    std::fflush(stdout);
    int hallExit = 0;
    while (!hall.Wait(200, &hallExit)) {
        if (g_stop) {
            Stop(hall);
            break;
        }
    }
    Stop(server);
    kelt::server::CUserStore store;
    kelt::server::UserRecord me;
    if (store.Open(files.database, &error)) {
        const int userId = 1001;
        if (store.FindUser(userId, &me)) {
            std::printf("kelt-local: %s has %d points and %d silver; run again to go on.\n",
                        me.name.c_str(), me.points, me.silver);
        }
    }
    return 0;
}
