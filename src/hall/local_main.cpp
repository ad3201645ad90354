// kelt-local: the one-command local game. Starts kelt-server and kelt-hall (which starts four
// computer players and the GUI client) with the user's data in the user's data folder, and
// ends them all when the client is closed. A game server that dies is started again on the
// same port and database (the unfinished deal was never settled), with growing pauses between
// attempts. Usage:
//   kelt-local [--watch] [--with-watcher] [--no-client] [--verbose]
//   --watch         watch five computer players instead of playing
//   --with-watcher  a computer watcher at your chair asks to see your cards each deal
//   --no-client     run the table without the GUI client (until interrupted)
//   --verbose       the server tells who enters and how each deal ends
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hall/local_setup.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/restart_backoff.h"
#include "server/user_store.h"

namespace {

std::atomic<bool> g_stop{false};
int g_wakeWrite = -1;  // the signal handler wakes the supervision loop through this pipe
void OnSignal(int) {
    g_stop = true;
    if (g_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(g_wakeWrite, &byte, 1);
    }
}

// How a child ended, for the user.
std::string DescribeEnd(int exitCode) {
    if (exitCode > 128) {
        return std::string("killed by signal ") + std::to_string(exitCode - 128) + " (" +
               strsignal(exitCode - 128) + ")";
    }
    return "exit status " + std::to_string(exitCode);
}

void Stop(kelt::platform::CProcess& p) {
    kelt::platform::StopProcesses({&p}, 5000);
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

// Keeps kelt-server up while the hall runs. The loop sleeps on the children's process
// descriptors and the signal pipe, so an idle game wakes it not at all. Returns the hall's
// exit code, or -1 when the server could not be brought back.
struct ServerLaunch {
    std::string program;
    std::vector<std::string> args;
    int port = 0;
};

int SuperviseUntilHallEnds(kelt::platform::CProcess& hall, kelt::platform::CProcess& server,
                           const ServerLaunch& launch, int wakeRead) {
    using Clock = std::chrono::steady_clock;
    kelt::platform::CRestartBackoff backoff;
    backoff.Started(Clock::now());
    bool restartDue = false;
    Clock::time_point restartAt{};
    for (;;) {
        pollfd fds[3] = {{wakeRead, POLLIN, 0},
                         {hall.EndedDescriptor(), POLLIN, 0},
                         {restartDue ? -1 : server.EndedDescriptor(), POLLIN, 0}};
        int timeout = -1;
        if (restartDue) {
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(restartAt - Clock::now())
                       .count()));
        }
        if (fds[1].fd < 0 || (!restartDue && fds[2].fd < 0)) {
            timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);  // no pidfd: look each second
        }
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[16];
            [[maybe_unused]] const ssize_t n = read(wakeRead, drain, sizeof drain);
        }
        if (g_stop) {
            Stop(hall);
            return 0;
        }
        int hallExit = 0;
        if (hall.Wait(0, &hallExit)) {
            return hallExit;
        }
        std::chrono::milliseconds delay{};
        int serverExit = 0;
        if (!restartDue && server.Wait(0, &serverExit)) {
            if (!backoff.Ended(Clock::now(), &delay)) {
                std::fprintf(stderr,
                             "kelt-local: the game server ended again (%s) and will not stay up; "
                             "giving up.\n",
                             DescribeEnd(serverExit).c_str());
                return -1;
            }
            std::fprintf(stderr,
                         "kelt-local: the game server ended (%s); starting it again in %lld s on "
                         "the same data. The unfinished deal was not counted.\n",
                         DescribeEnd(serverExit).c_str(),
                         static_cast<long long>((delay.count() + 999) / 1000));
            restartDue = true;
            restartAt = Clock::now() + delay;
        }
        if (restartDue && Clock::now() >= restartAt) {
            bool taken = false;
            std::string error;
            if (StartServer(launch.program, launch.args, launch.port, &server, &taken, &error)) {
                restartDue = false;
                backoff.Started(Clock::now());
                std::fprintf(stderr, "kelt-local: the game server is back on port %d.\n",
                             launch.port);
            } else if (!backoff.StartFailed(&delay)) {
                std::fprintf(stderr, "kelt-local: %s; giving up.\n", error.c_str());
                return -1;
            } else {
                restartAt = Clock::now() + delay;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool watch = false;
    bool client = true;
    bool verbose = false;
    bool withWatcher = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--no-client") {
            client = false;
        } else if (arg == "--with-watcher") {
            withWatcher = true;
        } else {
            std::fprintf(
                stderr, "usage: kelt-local [--watch] [--with-watcher] [--no-client] [--verbose]\n");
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
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "kelt-local: %s\n", std::strerror(errno));
        return 1;
    }
    g_wakeWrite = wake[1];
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
    if (withWatcher) {
        hallArgs.push_back("--with-watcher");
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
    const int hallExit = SuperviseUntilHallEnds(
        hall, server, {programDir + "kelt-server", serverArgs, port}, wake[0]);
    if (hallExit < 0) {
        Stop(hall);
    }
    Stop(server);
    if (hallExit > 0) {
        // The hall says why when it can; a hall that was killed cannot, so say it here. The
        // game window ends with the hall without a word of its own.
        if (hallExit > 128) {
            std::fprintf(stderr,
                         "kelt-local: the hall (kelt-hall) ended unexpectedly (%s), and the game "
                         "window closed with it.\n",
                         DescribeEnd(hallExit).c_str());
        } else {
            std::fprintf(stderr, "kelt-local: the hall ended with an error (%s).\n",
                         DescribeEnd(hallExit).c_str());
        }
    }
    kelt::server::CUserStore store;
    kelt::server::UserRecord me;
    if (store.Open(files.database, &error)) {
        const int userId = 1001;
        if (store.FindUser(userId, &me)) {
            std::printf("kelt-local: %s has %d points and %d silver%s\n", me.name.c_str(),
                        me.points, me.silver, hallExit == 0 ? "; run again to go on." : ".");
        }
    }
    return hallExit == 0 ? 0 : 1;
}
