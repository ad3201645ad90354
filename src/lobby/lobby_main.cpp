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

int main(int argc, char** argv) {
    std::string settings;
    int port = -1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc) {
            settings = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else {
            settings.clear();
            break;
        }
    }
    if (settings.empty()) {
        std::fprintf(stderr, "usage: kelt-lobby --settings FILE [--port N] [--verbose]\n");
        return 2;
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
