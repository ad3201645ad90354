// kelt-lobby: accounts, rooms and seats for the halls and game servers of a platform. Usage:
//   kelt-lobby --settings FILE [--port N] [--verbose]
// FILE holds section "LOBBY" (see lobby_config.h) and must be readable by its owner only.
// On start it prints "kelt-lobby: listening on ADDRESS:PORT" and
// "kelt-lobby: certificate sha256 HEX": the fingerprint the halls and servers pin.
#include <sys/resource.h>

#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "lobby/lobby_config.h"
#include "lobby/lobby_service.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
    std::string settings;
    int port = -1;
    bool verbose = false;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-lobby",
        .synopses = {"--settings FILE [--port N] [--verbose]"},
        .summary = "The lobby of a kelt platform: the players' accounts, the rooms the game "
                   "servers announce and the seats at their tables.",
        .notes = {"FILE is an ini file with the section [LOBBY]; it holds secrets, so it must be "
                  "readable by its owner only. On start the lobby prints \"kelt-lobby: listening "
                  "on ADDRESS:PORT\" and \"kelt-lobby: certificate sha256 HEX\", the fingerprint "
                  "the halls and servers pin. docs/hosting.md describes every setting."},
    });
    commandLine
        .Value("--settings", "FILE", "the lobby's settings (mode 0600)",
               kelt::platform::StringInto(&settings))
        .Value("--port", "N", "listen on port N instead of the settings' Port (0: any free port)",
               kelt::platform::IntInto(&port, 0, 65535))
        .Flag("--verbose", "tell of every login and seat", [&verbose] { verbose = true; });
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    if (settings.empty()) {
        return commandLine.Refuse("--settings FILE is required");
    }
    kelt::lobby::LobbyConfig config;
    std::string error;
    if (!kelt::lobby::LoadLobbyConfig(settings, &config, &error)) {
        std::fprintf(stderr, "kelt-lobby: %s\n", error.c_str());
        return 1;
    }
    if (port >= 0) {
        config.port = port;
    }
    if (verbose) {
        config.verbose = 1;
    }
    // Every hall holds a connection: take all the descriptors the system allows.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io(1);
    kelt::lobby::CLobbyService lobby(io, config);
    if (!lobby.Start(&error)) {
        std::fprintf(stderr, "kelt-lobby: %s\n", error.c_str());
        return 1;
    }
    std::printf("kelt-lobby: listening on %s:%u\nkelt-lobby: certificate sha256 %s\n",
                config.address.c_str(), static_cast<unsigned>(lobby.Port()),
                lobby.Fingerprint().c_str());
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) {
        lobby.Stop();
        io.stop();
    });
    io.run();
    std::printf("kelt-lobby: stopped\n");
    return 0;
}
