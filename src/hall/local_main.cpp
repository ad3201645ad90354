// kelt-local: the one-command local game, played through the platform on loopback. Starts
// kelt-lobby and kelt-server (which announces its room to that lobby) with their data in the
// user's data folder, then the user's hall (kelt-hall --lobby), which logs in with the local
// account, sits down, starts four computer players and the GUI client, and serves the local web
// pages. Everything ends when the client is closed. A lobby or game server that dies is started
// again on the same port and data (an unfinished deal was never settled), with growing pauses
// between attempts; the hall takes its seat again. `kelt-local --help` lists the options.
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
#include <vector>

#include "hall/local_setup.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/private_sockets.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/restart_backoff.h"
#include "strategy/computer_player.h"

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

// A program kelt-local keeps up on its port: the lobby or the game server.
struct Service {
    Service(const char* what_, std::string program_, const std::string& settings, int port_,
            const char* onRestart_)
        : what(what_),
          program(std::move(program_)),
          args{"--settings", settings},
          port(port_),
          onRestart(onRestart_) {}

    const char* what;  // "the lobby", "the game server"
    std::string program;
    std::vector<std::string> args;
    int port;
    const char* onRestart;  // what the user is told happens meanwhile
    kelt::platform::CProcess process;
    kelt::platform::CRestartBackoff backoff;
    bool restartDue = false;
    std::chrono::steady_clock::time_point restartAt{};
};

using Clock = std::chrono::steady_clock;

// How long a port that is held is waited for before it counts as taken: a server of an earlier
// run, or one that has just ended, may still be letting it go.
constexpr auto kPortWait = std::chrono::seconds(3);
constexpr int kStartTries = 3;

// Waits until the port is free, at most until `until` (or a stop).
bool WaitForFreePort(int port, Clock::time_point until) {
    while (!kelt::platform::LoopbackPortIsFree(port)) {
        if (g_stop || Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

enum class StartOutcome { kListening, kEnded, kFailed };

// One start of the service, waiting until it accepts on its port or has ended.
StartOutcome StartOnce(Service& s, const std::string& name, int* exitCode, std::string* error) {
    std::vector<std::string> args = s.args;
    args.push_back("--port");
    args.push_back(std::to_string(s.port));
    if (!s.process.Start(s.program, args, {}, error)) {
        *error = "cannot start " + name + ": " + *error;
        return StartOutcome::kFailed;
    }
    for (int i = 0; i < 100 && s.process.IsRunning(); ++i) {
        // The listener must be our own child's: when another program took the port first, the
        // answer comes from that program while ours is about to end.
        if (kelt::platform::ProcessListensOnLoopback(s.process.Pid(), s.port)) {
            return StartOutcome::kListening;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (s.process.IsRunning()) {
        Stop(s.process);
        *error = name + " did not come up on port " + std::to_string(s.port);
        return StartOutcome::kFailed;
    }
    s.process.Wait(1000, exitCode);
    return StartOutcome::kEnded;
}

// Starts the service on its port and waits until it accepts. A held port is waited for; only
// when it stays held (kPortWait) is *portTaken set, so that the caller may try another port. A
// start that ended at once is tried again: a program may have held the port just then.
bool StartListening(Service& s, bool* portTaken, std::string* error) {
    *portTaken = false;
    const std::string name = s.program.substr(s.program.rfind('/') + 1);
    const auto until = Clock::now() + kPortWait;
    for (int attempt = 1;; ++attempt) {
        if (!WaitForFreePort(s.port, until)) {
            *portTaken = !g_stop;
            *error = "port " + std::to_string(s.port) + " is in use by another program";
            return false;
        }
        int exitCode = 0;
        switch (StartOnce(s, name, &exitCode, error)) {
            case StartOutcome::kListening:
                return true;
            case StartOutcome::kFailed:
                return false;
            case StartOutcome::kEnded:
                break;
        }
        if (attempt == kStartTries) {
            *error = name + " ended at its start on port " + std::to_string(s.port) + " (" +
                     DescribeEnd(exitCode) + ")";
            return false;
        }
    }
}

// Starts a service, moving to another free port when a program takes its port meanwhile.
bool StartOnSomePort(Service& s, std::string* error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool taken = false;
        if (StartListening(s, &taken, error)) {
            return true;
        }
        if (!taken || attempt == 2) {
            return false;
        }
        const int other = kelt::platform::FreeLoopbackPort();
        std::fprintf(stderr, "kelt-local: port %d was taken by another program; trying %d.\n",
                     s.port, other);
        s.port = other;
    }
    return false;
}

// One round of keeping a service up. False when it will not stay up.
bool KeepUp(Service& s, std::chrono::steady_clock::time_point now) {
    std::chrono::milliseconds delay{};
    int exitCode = 0;
    if (!s.restartDue && s.process.Wait(0, &exitCode)) {
        if (!s.backoff.Ended(now, &delay)) {
            std::fprintf(stderr,
                         "kelt-local: %s ended again (%s) and will not stay up; giving up.\n",
                         s.what, DescribeEnd(exitCode).c_str());
            return false;
        }
        std::fprintf(
            stderr, "kelt-local: %s ended (%s); starting it again in %lld s on the same data. %s\n",
            s.what, DescribeEnd(exitCode).c_str(),
            static_cast<long long>((delay.count() + 999) / 1000), s.onRestart);
        s.restartDue = true;
        s.restartAt = now + delay;
    }
    if (s.restartDue && now >= s.restartAt) {
        bool taken = false;
        std::string error;
        if (StartListening(s, &taken, &error)) {
            s.restartDue = false;
            s.backoff.Started(std::chrono::steady_clock::now());
            std::fprintf(stderr, "kelt-local: %s is back on port %d.\n", s.what, s.port);
        } else if (!s.backoff.StartFailed(&delay)) {
            std::fprintf(stderr, "kelt-local: %s; giving up.\n", error.c_str());
            return false;
        } else {
            s.restartAt = std::chrono::steady_clock::now() + delay;
        }
    }
    return true;
}

// Keeps the services up while the halls run. The loop sleeps on the children's process
// descriptors and the signal pipe, so an idle game wakes it not at all. Returns the exit code
// of the first hall to end, or -1 when a service could not be brought back.
int SuperviseUntilAHallEnds(std::vector<kelt::platform::CProcess>& halls,
                            std::vector<Service*> services, int wakeRead) {
    for (Service* s : services) {
        s->backoff.Started(Clock::now());
    }
    for (;;) {
        std::vector<pollfd> fds = {{wakeRead, POLLIN, 0}};
        bool blind = false;  // a child without a process descriptor: look each second
        int timeout = -1;
        for (auto& h : halls) {
            fds.push_back({h.EndedDescriptor(), POLLIN, 0});
            blind = blind || fds.back().fd < 0;
        }
        for (Service* s : services) {
            if (s->restartDue) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      s->restartAt - Clock::now())
                                      .count();
                const int ms = static_cast<int>(std::max<long long>(0, wait));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            } else {
                fds.push_back({s->process.EndedDescriptor(), POLLIN, 0});
                blind = blind || fds.back().fd < 0;
            }
        }
        if (blind) {
            timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[16];
            [[maybe_unused]] const ssize_t n = read(wakeRead, drain, sizeof drain);
        }
        if (g_stop) {
            return 0;
        }
        for (auto& h : halls) {
            int hallExit = 0;
            if (h.Wait(0, &hallExit)) {
                return hallExit;
            }
        }
        for (Service* s : services) {
            if (!KeepUp(*s, Clock::now())) {
                return -1;
            }
        }
    }
}

// The port saved in a settings file, or the default when none is saved; a port taken at this
// moment is replaced for this run only, so the saved settings stay as they are.
int PickPort(const char* section, const std::string& settings, int defaultPort, const char* what) {
    const int saved = kelt::platform::GetPrivateProfileInt(section, "Port", 0, settings);
    const int port = saved > 0 ? saved : defaultPort;
    if (port > 0 && WaitForFreePort(port, Clock::now() + kPortWait)) {
        return port;
    }
    const int other = kelt::platform::FreeLoopbackPort();
    if (saved > 0) {
        std::fprintf(stderr,
                     "kelt-local: port %d (saved in %s) is in use by another program; this run "
                     "uses port %d for %s and keeps the saved one.\n",
                     port, settings.c_str(), other, what);
    } else if (port > 0) {
        std::fprintf(stderr, "kelt-local: port %d is in use by another program; using %d.\n", port,
                     other);
    }
    return other;
}

struct Options {
    bool watch = false;
    bool client = true;
    bool verbose = false;
    bool withWatcher = false;
    bool roomTls = false;  // the players' link in TLS, as off loopback
    std::string clientProgram;
    kelt::strategy::Level level = kelt::strategy::Level::Medium;
};

// The arguments of a hall that logs in with the account and takes its seat.
std::vector<std::string> HallArgs(const kelt::hall::LocalFiles& files, int lobbyPort,
                                  const kelt::hall::LocalAccount& account,
                                  std::vector<std::string> seat) {
    std::vector<std::string> args = {"--lobby",         "127.0.0.1:" + std::to_string(lobbyPort),
                                     "--fingerprint",   files.lobbyFingerprint,
                                     "--account",       account.name,
                                     "--password-file", account.passwordFile,
                                     "--local-game"};
    args.insert(args.end(), seat.begin(), seat.end());
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-local",
        .synopses = {"[OPTION]..."},
        .summary = "The local game of kelt in one command: a lobby and a game server on this "
                   "machine, the hall, four computer players and the table window for you. "
                   "Everything ends when the window is closed.",
        .notes = {"The lobby's and the server's data (accounts, points, the certificate) are kept "
                  "in the user's data folder (~/.local/share/kelt); a lobby or server that dies "
                  "is started again on the same port and data."},
    });
    commandLine
        .Flag("--watch", "watch five computer players instead of playing", [&o] { o.watch = true; })
        .Flag("--with-watcher", "a computer watcher at your chair asks to see your cards each deal",
              [&o] { o.withWatcher = true; })
        .Flag("--no-client", "run the table without the window (until interrupted)",
              [&o] { o.client = false; })
        .Flag("--verbose", "the server tells who enters and how each deal ends",
              [&o] { o.verbose = true; })
        .Flag("--room-tls", "the players' link in TLS on loopback, as off it",
              [&o] { o.roomTls = true; })
        .Value("--client", "PROGRAM",
               "start PROGRAM for you in place of kelt-client (e.g. kelt-bot)",
               kelt::platform::StringInto(&o.clientProgram))
        .Value("--level", "basic|medium|strong",
               "the computer players' level: 初级, 中级 or 高级 (medium)",
               [&o](const std::string& word) { return kelt::strategy::ParseLevel(word, o.level); });
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    // The command the user typed, for the advice below (scripts/play names itself).
    const char* launcher = std::getenv("KELT_LAUNCHER");
    const char* self = launcher && *launcher ? launcher : argv[0];
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (o.client && o.clientProgram.empty() && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "kelt-local: there is no display ($DISPLAY is not set), so the game window "
                     "cannot open.\n"
                     "Run it on a virtual display instead, e.g.:\n"
                     "  xvfb-run -a -s \"-screen 0 1280x1024x24\" %s%s\n"
                     "or start the table without a window: %s --no-client\n",
                     self, o.watch ? " --watch" : "", self);
        return 1;
    }
    // The platform's programs; a package puts kelt-local itself among the games.
    const std::string programDir =
        kelt::platform::DirectoryOf(kelt::platform::SiblingProgram("kelt-hall"));
    const std::string dataDir = kelt::platform::GetUserDataDir();
    constexpr int kDefaultPort = 21204;
    const std::string savedServer = dataDir + "server.ini";
    int port = PickPort("SERVER", savedServer, kDefaultPort, "the game server");
    if (port <= 0) {
        std::fprintf(stderr, "kelt-local: no free port\n");
        return 1;
    }
    auto prepared = kelt::hall::PrepareLocalFiles(dataDir, programDir, port);
    if (!prepared) {
        std::fprintf(stderr, "kelt-local: %s\n", prepared.Reason().c_str());
        return 1;
    }
    const kelt::hall::LocalFiles files = std::move(prepared).Value();
    std::string error;
    // The lobby gets a free port on the first run (the usual lobby port is for hosting).
    int lobbyPort = PickPort("LOBBY", files.lobbySettings, 0, "the lobby");
    if (kelt::platform::GetPrivateProfileInt("LOBBY", "Port", 0, files.lobbySettings) <= 0) {
        kelt::platform::WritePrivateProfileString("LOBBY", "Port", std::to_string(lobbyPort),
                                                  files.lobbySettings);
    }
    // The user keeps the id and name the local game's store knows him by.
    const int32_t userId =
        kelt::platform::GetPrivateProfileInt("HALL", "UserId", 1001, files.hallSettings);
    const std::string userName =
        kelt::platform::GetPrivateProfileString("HALL", "UserName", "玩家", files.hallSettings);
    // The computer accounts: the table host of a watched table, and the computer watcher.
    constexpr int32_t kTableHostId = 2001;
    constexpr int32_t kWatcherId = 2101;
    const std::string lobbyProgram = programDir + "kelt-lobby";
    kelt::hall::LocalAccount user, host, watcher;
    const auto account = [&](int32_t id, const std::string& name, kelt::hall::LocalAccount* into) {
        auto made = kelt::hall::EnsureLocalAccount(files, lobbyProgram, id, name);
        if (!made) {
            std::fprintf(stderr, "kelt-local: %s\n", made.Reason().c_str());
            return false;
        }
        *into = std::move(made).Value();
        return true;
    };
    if (!account(userId, userName, &user) ||
        (!(o.client && !o.watch) && !account(kTableHostId, "电脑甲", &host)) ||
        (o.withWatcher && !account(kWatcherId, "观众小己", &watcher))) {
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

    Service lobby("the lobby", lobbyProgram, files.lobbySettings, lobbyPort,
                  "The table plays on meanwhile.");
    Service server("the game server", programDir + "kelt-server", files.serverSettings, port,
                   "The unfinished deal was not counted.");
    if (o.verbose) {
        lobby.args.push_back("--verbose");
        server.args.push_back("--verbose");
    }
    if (o.roomTls) {
        server.args.push_back("--tls");
    }
    // A run that ended without its halls standing up (killed, or the power went) left seat
    // tickets with the server, which would hand them to the lobby as seats still held and keep
    // the chairs taken. Nobody sits at a local table before it starts: the server's first
    // start drops them; a server started again keeps the seats of this run.
    server.args.push_back("--forget-seats");
    if (!StartOnSomePort(lobby, &error)) {
        std::fprintf(stderr, "kelt-local: %s\n", error.c_str());
        return 1;
    }
    if (!kelt::hall::SetLocalLobbyPort(files, lobby.port) || !StartOnSomePort(server, &error)) {
        std::fprintf(stderr, "kelt-local: %s\n", error.c_str());
        Stop(lobby.process);
        return 1;
    }
    server.args.pop_back();  // --forget-seats: only the first start

    // The halls: the user's own (with the web pages), a computer host that fills the table
    // when the user only watches or is not there, and the computer watcher.
    const std::string hallProgram = programDir + "kelt-hall";
    const std::string botProgram = programDir + "kelt-bot";
    const std::string level = kelt::strategy::LevelWord(o.level);
    const std::string webRoot =
        kelt::platform::GetPrivateProfileString("HALL", "WebRoot", "", files.hallSettings, 4095);
    std::vector<std::vector<std::string>> launches;
    if (!(o.client && !o.watch)) {
        // Without the user's hall, this one serves the web pages.
        // The table host is a computer player of the same level.
        std::vector<std::string> seat = {
            "--chair",      "0",        "--bots",       "--bot-level",
            level,          "--client", botProgram,     "--restart-client",
            "--client-arg", "--level",  "--client-arg", level};
        if (!o.client) {
            seat.insert(seat.end(), {"--web-root", webRoot});
        }
        launches.push_back(HallArgs(files, lobby.port, host, seat));
    }
    if (o.client) {
        std::vector<std::string> seat =
            o.watch ? std::vector<std::string>{"--chair", "0", "--watch"}
                    : std::vector<std::string>{"--chair", "4", "--bots", "--bot-level", level};
        seat.insert(seat.end(), {"--web-root", webRoot});
        if (!o.clientProgram.empty()) {
            seat.insert(seat.end(), {"--client", o.clientProgram});
        }
        launches.push_back(HallArgs(files, lobby.port, user, seat));
    }
    if (o.withWatcher) {
        const std::string chair = o.client && !o.watch ? "4" : "0";
        launches.push_back(
            HallArgs(files, lobby.port, watcher,
                     {"--chair", chair, "--watch", "--client", botProgram, "--restart-client",
                      "--client-arg", "--ask-look", "--client-arg", "each-deal"}));
    }
    std::vector<kelt::platform::CProcess> halls(launches.size());
    for (size_t i = 0; i < launches.size(); ++i) {
        if (!halls[i].Start(hallProgram, launches[i], {}, &error)) {
            std::fprintf(stderr, "kelt-local: cannot start kelt-hall: %s\n", error.c_str());
            std::vector<kelt::platform::CProcess*> all = {&server.process, &lobby.process};
            for (auto& h : halls) {
                all.push_back(&h);
            }
            kelt::platform::StopProcesses(all, 5000);
            return 1;
        }
    }
    std::printf("kelt-local: game server on 127.0.0.1:%d, lobby on 127.0.0.1:%d, data in %s\n",
                server.port, lobby.port, dataDir.c_str());
    std::fflush(stdout);
    const int hallExit = SuperviseUntilAHallEnds(halls, {&lobby, &server}, wake[0]);
    std::vector<kelt::platform::CProcess*> halting;
    for (auto& h : halls) {
        halting.push_back(&h);
    }
    kelt::platform::StopProcesses(halting, 5000);  // the halls first: they log out
    // The user's score, from the server that keeps it, before it stops.
    const auto asked = kelt::platform::AskLocalSocket(kelt::platform::AdminSocketPath(server.port),
                                                      "standing " + std::to_string(userId));
    const std::string standing = asked ? *asked : std::string();
    std::vector<kelt::platform::CProcess*> services = {&server.process, &lobby.process};
    kelt::platform::StopProcesses(services, 5000);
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
    int points = 0;
    int silver = 0;
    int nameAt = 0;
    if (std::sscanf(standing.c_str(), "ok standing %*d points %d silver %d name %n", &points,
                    &silver, &nameAt) == 2 &&
        nameAt > 0) {
        std::printf("kelt-local: %s has %d points and %d silver%s\n", standing.c_str() + nameAt,
                    points, silver, hallExit == 0 ? "; run again to go on." : ".");
    }
    return hallExit == 0 ? 0 : 1;
}
