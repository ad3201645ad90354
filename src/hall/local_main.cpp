// kelt-local: the one-command local game. Starts kelt-server and kelt-hall (which starts four
// computer players and the GUI client) with the user's data in the user's data folder, and
// ends them all when the client is closed. Usage:
//   kelt-local [--watch] [--no-client] [--verbose]
//   --watch      watch five computer players instead of playing
//   --no-client  run the table without the GUI client (until interrupted)
//   --verbose    the server tells who enters and how each deal ends
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "hall/local_setup.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "server/user_store.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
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

// Starts kelt-server on the port and waits until it accepts. Only when it ended because the
// port was taken meanwhile is *portTaken set, so that the caller may try another port.
bool StartServer(const std::string& program, std::vector<std::string> args, int port,
                 kelt::platform::CProcess* server, bool* portTaken, std::string* error) {
    *portTaken = false;
    args.push_back("--port");
    args.push_back(std::to_string(port));
    if (!server->Start(program, args, {}, error)) {
        *error = "cannot start kelt-server: " + *error;
        return false;
    }
    for (int i = 0; i < 100 && server->IsRunning(); ++i) {
        // The listener must be our server's own: when another program took the port first,
        // the answer comes from that program while ours is about to end.
        if (kelt::platform::ProcessListensOnLoopback(server->Pid(), port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (server->IsRunning()) {
        Stop(*server);
        *error = "kelt-server did not come up on port " + std::to_string(port);
        return false;
    }
    server->Wait(1000);
    *portTaken = !kelt::platform::LoopbackPortIsFree(port);
    *error = "kelt-server could not use port " + std::to_string(port);
    return false;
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
    // The port of the first run is kept in server.ini; a port taken at this moment is replaced
    // for this run only, so the saved settings and data stay as they are.
    const std::string savedSettings = dataDir + "server.ini";
    const int savedPort = kelt::platform::GetPrivateProfileInt("SERVER", "Port", 0, savedSettings);
    int port = savedPort > 0 ? savedPort : kDefaultPort;
    if (!kelt::platform::LoopbackPortIsFree(port)) {
        const int other = kelt::platform::FreeLoopbackPort();
        if (savedPort > 0) {
            std::fprintf(stderr,
                         "kelt-local: port %d (saved in %s) is in use by another program; this "
                         "run uses port %d and keeps the saved one.\n",
                         port, savedSettings.c_str(), other);
        } else {
            std::fprintf(stderr, "kelt-local: port %d is in use by another program; using %d.\n",
                         port, other);
        }
        port = other;
    }
    kelt::hall::LocalFiles files;
    std::string error;
    if (port <= 0 || !kelt::hall::PrepareLocalFiles(dataDir, programDir, port, &files, &error)) {
        std::fprintf(stderr, "kelt-local: %s\n", port <= 0 ? "no free port" : error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    kelt::platform::CProcess server;
    std::vector<std::string> serverArgs = {"--settings", files.serverSettings};
    if (verbose) {
        serverArgs.push_back("--verbose");
    }
    // Another program may take the port between the check and the server's listen.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
        bool taken = false;
        up = StartServer(programDir + "kelt-server", serverArgs, port, &server, &taken, &error);
        if (!up && !taken) {
            std::fprintf(stderr, "kelt-local: %s\n", error.c_str());
            return 1;
        }
        if (!up && attempt < 2) {
            const int other = kelt::platform::FreeLoopbackPort();
            std::fprintf(stderr, "kelt-local: port %d was taken by another program; trying %d.\n",
                         port, other);
            port = other;
        }
    }
    if (!up) {
        std::fprintf(stderr, "kelt-local: %s\n", error.c_str());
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
