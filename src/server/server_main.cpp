// kelt-server: the game server of one room. Usage:
//   kelt-server --settings FILE [--port N] [--verbose] [--tls] [--forget-seats]
// FILE is an ini file with section "SERVER" (see server_config.h); it holds the cipher key and
// must be readable by its owner only. --port 0 picks a free port. The line
// "kelt-server: listening on ADDRESS:PORT" tells a starter where it listens. --tls runs the
// players' link in TLS on loopback too (as setting Tls=1). --forget-seats drops the seat
// tickets an earlier run of the room left in the store (the local game's first start, where
// nobody sits yet); without it they are told to the lobby as seats still held.
#include <malloc.h>
#include <sys/resource.h>

#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "server/admin_channel.h"
#include "server/game_server.h"
#include "server/lobby_link.h"
#include "server/server_config.h"
#include "server/user_store.h"

namespace {
// Every connection is a descriptor: take all the system allows this process, and say how many
// players that holds (the hard limit is the system's: systemd's LimitNOFILE, ulimit -Hn).
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            limit.rlim_cur = before;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    constexpr rlim_t kOwnDescriptors = 64;  // listeners, store, logs, the lobby link
    std::fprintf(stderr,
                 "kelt-server: %llu descriptors (raised from %llu): room for about %llu "
                 "connected players\n",
                 static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(before),
                 static_cast<unsigned long long>(
                     limit.rlim_cur > kOwnDescriptors ? limit.rlim_cur - kOwnDescriptors : 0));
}

// The store frees a statement's journal after each statement; freed next to the top of a
// thread's heap, it made the allocator give the top back to the system (an madvise, with a
// TLB flush on every core) and fault it in again, about once every ten settled deals. A few
// megabytes kept per thread heap end that.
void KeepFreedHeapTops() {
    constexpr int kTrimThreshold = 8 << 20;
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

struct ServerOptions {
    std::string settings;
    int port = -1;
    bool verbose = false;
    bool tls = false;
    bool forgetSeats = false;
};

kelt::platform::CCommandLine ServerCommandLine(ServerOptions& o) {
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-server",
        .synopses = {"--settings FILE [--port N] [--verbose] [--tls] [--forget-seats]"},
        .summary = "The game server of one kelt room: its tables, the deals played at them and "
                   "their settlement in the users' store.",
        .notes = {"FILE is an ini file with the section [SERVER] (and [LOBBY] for a room that "
                  "announces itself to a lobby); it holds secrets, so it must be readable by its "
                  "owner only. On start the server prints \"kelt-server: listening on "
                  "ADDRESS:PORT\". docs/hosting.md describes every setting."},
    });
    commandLine
        .Value("--settings", "FILE", "the server's settings (mode 0600)",
               kelt::platform::StringInto(&o.settings))
        .Value("--port", "N", "listen on port N instead of the settings' Port (0: any free port)",
               kelt::platform::IntInto(&o.port, 0, 65535))
        .Flag("--verbose", "tell who enters and how each deal ends", [&o] { o.verbose = true; })
        .Flag("--tls", "the players' link in TLS (as the settings' Tls=1)", [&o] { o.tls = true; })
        .Flag("--forget-seats", "drop the seats an earlier run of the room left (no one sits yet)",
              [&o] { o.forgetSeats = true; });
    return commandLine;
}

// The settings' file, with what the command line puts in their place.
bool LoadConfig(const ServerOptions& o, kelt::server::ServerConfig& config) {
    auto loaded = kelt::server::LoadServerConfig(o.settings);
    if (!loaded) {
        std::fprintf(stderr, "kelt-server: %s\n", loaded.Reason().c_str());
        return false;
    }
    config = std::move(loaded).Value();
    if (o.port >= 0) {
        config.port = o.port;
    }
    if (o.verbose) {
        config.verbose = 1;
    }
    if (o.tls) {
        config.tls = 1;
    }
    config.forgetSeats = o.forgetSeats;
    return true;
}

bool OpenStore(const kelt::server::ServerConfig& config, kelt::server::CUserStore& store) {
    store.SetRetryBound(config.storeRetryMs);
    store.SetConnections(config.storeConnections);
    store.SetGroupCommit(config.storeGroupCommit);
    store.SetSyncEveryCommit(config.storeSync != 0);
    if (const kelt::platform::Status opened = store.Open(config.database); !opened) {
        std::fprintf(stderr, "kelt-server: database %s: %s\n",
                     kelt::server::DescribeStoreTarget(config.database).c_str(),
                     opened.Reason().c_str());
        return false;
    }
    if (config.verbose) {
        std::printf("kelt-server: store %s\n", store.Describe().c_str());
    }
    return true;
}

// The operator's channel; "AdminSocket=none" turns it off. Without a private runtime folder
// for the default path the server runs without it; a path that was chosen must open.
bool ListenAdmin(const kelt::server::ServerConfig& config, const kelt::server::CGameServer& server,
                 kelt::server::CAdminChannel& admin) {
    if (config.adminSocket == "none") {
        return true;
    }
    const bool chosen = !config.adminSocket.empty();
    const std::string path =
        chosen ? config.adminSocket : kelt::server::DefaultAdminSocketPath(server.Port());
    const kelt::platform::Status listening =
        path.empty() ? kelt::platform::Status::Fail("no private runtime folder")
                     : admin.Listen(path);
    if (listening) {
        std::printf("kelt-server: admin socket %s\n", path.c_str());
        std::fflush(stdout);
    } else if (chosen) {
        std::fprintf(stderr, "kelt-server: %s\n", listening.Reason().c_str());
        return false;
    } else {
        std::fprintf(stderr, "kelt-server: running without an admin socket: %s\n",
                     listening.Reason().c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    kelt::platform::CCommandLine commandLine = ServerCommandLine(options);
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    if (options.settings.empty()) {
        return commandLine.Refuse("--settings FILE is required");
    }
    kelt::server::ServerConfig config;
    if (!LoadConfig(options, config)) {
        return 1;
    }
    auto lobbyLoaded = kelt::server::LoadLobbyLinkConfig(options.settings);
    if (!lobbyLoaded) {
        std::fprintf(stderr, "kelt-server: %s\n", lobbyLoaded.Reason().c_str());
        return 1;
    }
    const std::optional<kelt::server::LobbyLinkConfig> lobbyConfig = std::move(lobbyLoaded).Value();
    kelt::server::CUserStore store;
    if (!OpenStore(config, store)) {
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    KeepFreedHeapTops();
    asio::io_context io(1);
    kelt::server::CGameServer server(io, config, store);
    if (const kelt::platform::Status listening = server.Listen(); !listening) {
        std::fprintf(stderr, "kelt-server: %s\n", listening.Reason().c_str());
        return 1;
    }
    std::printf("kelt-server: listening on %s:%u\n", config.address.c_str(),
                static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    kelt::server::CAdminChannel admin(io, server);
    if (!ListenAdmin(config, server, admin)) {
        return 1;
    }
    // With a lobby, the server announces its room there and takes its seat tickets.
    std::unique_ptr<kelt::server::CLobbyLink> lobby;
    if (lobbyConfig) {
        lobby = std::make_unique<kelt::server::CLobbyLink>(io, server, *lobbyConfig, store);
        lobby->Start();
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) {
        admin.Stop();
        if (lobby) {
            lobby->Stop();
        }
        server.Stop();
        io.stop();
    });
    io.run();
    // Settlements still under way are given up before the tables they answer go.
    store.Close();
    const auto& c = server.Counters();
    std::printf("kelt-server: stopped; deals started %lld, settled %lld, aborted %lld\n",
                static_cast<long long>(c.dealsStarted.load()),
                static_cast<long long>(c.dealsSettled.load()),
                static_cast<long long>(c.dealsAborted.load()));
    return 0;
}
