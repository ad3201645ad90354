// kelt-lobby: accounts, rooms and seats for the halls and game servers of a platform. Usage:
//   kelt-lobby --settings FILE [--port N] [--verbose]
//   kelt-lobby --settings FILE --local-account ID --account-name NAME --password-file FILE
// FILE holds section "LOBBY" (see lobby_config.h) and must be readable by its owner only. With
// LeaseSeconds it is one of several lobbies on one database and serves only while it holds
// their lease: it prints "kelt-lobby: standing by ..." first and the lines below once it serves.
// On start it prints "kelt-lobby: listening on ADDRESS:PORT" and
// "kelt-lobby: certificate sha256 HEX": the fingerprint the halls and servers pin.
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "lobby/lobby_config.h"
#include "lobby/lobby_lease.h"
#include "lobby/lobby_service.h"
#include "lobby/local_account.h"
#include "lobby/wire/invitation.h"
#include "lobby/wire/lobby_dialer.h"
#include "lobby/wire/tls.h"
#include "platform/command_line.h"
#include "sqlstore/backend.h"

namespace {

// How often a lobby on a lease looks whether it still holds it (or holds it now).
constexpr std::chrono::milliseconds kLeaseCheck{100};

// The invitation for friends: the lobby's public address, its certificate's fingerprint (the
// certificate made now when the lobby has not run yet, as its first start would), the room,
// and the invitation code when new accounts need one.
int PrintInvitation(const kelt::lobby::LobbyConfig& config, const std::string& host, int roomId) {
    auto fingerprint = kelt::lobby::wire::EnsureCertificateFingerprint(
        config.certFile, config.keyFile, config.commonName);
    if (!fingerprint) {
        std::fprintf(stderr, "kelt-lobby: %s\n", fingerprint.Reason().c_str());
        return 1;
    }
    kelt::lobby::wire::Invitation invitation;
    invitation.host = host;
    invitation.port = config.port;
    invitation.fingerprint = *fingerprint;
    invitation.roomId = roomId;
    if (config.registration == kelt::lobby::LobbyConfig::Registration::kInvitation) {
        invitation.code = config.invitationCode;
    }
    if (!config.standby.empty()) {
        auto standby = kelt::lobby::wire::ParseLobbyAddresses(config.standby, config.port,
                                                              config.standbyFingerprint);
        if (!standby) {
            std::fprintf(stderr, "kelt-lobby: Standby and StandbyFingerprint: %s\n",
                         standby.Reason().c_str());
            return 1;
        }
        invitation.alternates = std::move(standby).Value();
    }
    std::printf("%s\n", kelt::lobby::wire::FormatInvitation(invitation).c_str());
    return 0;
}

// Addresses that name every interface or this machine only: no address for a friend.
bool IsPublicAddress(const std::string& address) {
    return !address.empty() && address != "0.0.0.0" && address != "::" &&
           address.rfind("127.", 0) != 0 && address != "::1" && address != "localhost";
}

struct LobbyOptions {
    std::string settings;
    int port = -1;
    bool verbose = false;
    bool invite = false;
    std::string inviteHost;
    int inviteRoom = 0;
    kelt::lobby::LocalAccount localAccount;
};

kelt::platform::CCommandLine LobbyCommandLine(LobbyOptions& o) {
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-lobby",
        .synopses = {"--settings FILE [--port N] [--verbose]",
                     "--settings FILE --invite [--host HOST] [--room N]",
                     "--settings FILE --local-account ID --account-name NAME --password-file FILE"},
        .summary = "The lobby of a kelt platform: the players' accounts, the rooms the game "
                   "servers announce and the seats at their tables.",
        .notes = {"FILE is an ini file with the section [LOBBY]; it holds secrets, so it must be "
                  "readable by its owner only. On start the lobby prints \"kelt-lobby: listening "
                  "on ADDRESS:PORT\" and \"kelt-lobby: certificate sha256 HEX\", the fingerprint "
                  "the halls and servers pin. docs/hosting.md describes every setting.",
                  "With --invite it prints the invitation link for friends instead of running: "
                  "kelt://HOST:PORT/?fp=FINGERPRINT, with the room and the settings' "
                  "InvitationCode when Registration=invitation. Run it as the lobby's user (it "
                  "makes the certificate if the lobby has not yet); kelt-hall-window opens the "
                  "link. The settings' Standby lobbies go into the link too.",
                  "With --local-account it makes (or keeps) the account of a local game with that "
                  "id in its store, gives it a new random password in FILE (mode 0600) when FILE "
                  "is missing or no longer matches, prints \"kelt-lobby: local account ID NAME\" "
                  "with the name it took (a name the lobby refuses gives way to a plain one) and "
                  "exits. kelt-local runs it for its accounts.",
                  "With LeaseSeconds (the accounts in PostgreSQL) several lobbies share the "
                  "platform: the one holding the lease serves, the others print \"kelt-lobby: "
                  "standing by\" and wait, and one takes over when it ends."},
    });
    commandLine
        .Value("--settings", "FILE", "the lobby's settings (mode 0600)",
               kelt::platform::StringInto(&o.settings))
        .Value("--port", "N", "listen on port N instead of the settings' Port (0: any free port)",
               kelt::platform::IntInto(&o.port, 0, 65535))
        .Flag("--verbose", "tell of every login and seat", [&o] { o.verbose = true; })
        .Flag("--invite", "print the invitation link for friends and exit",
              [&o] { o.invite = true; })
        .Value("--host", "HOST",
               "with --invite: the address friends reach the lobby at (else its Address)",
               kelt::platform::StringInto(&o.inviteHost))
        .Value("--room", "N", "with --invite: the room the link opens",
               kelt::platform::IntInto(&o.inviteRoom, 1, 1 << 30))
        .Value("--local-account", "ID", "make or keep the local game's account ID, then exit",
               kelt::platform::IntInto(&o.localAccount.userId, 1, 1 << 30))
        .Value("--account-name", "NAME", "with --local-account: the account's name (UTF-8)",
               kelt::platform::StringInto(&o.localAccount.name))
        .Value("--password-file", "FILE", "with --local-account: the file of its password",
               kelt::platform::StringInto(&o.localAccount.passwordFile));
    return commandLine;
}

// --local-account: makes or keeps the account, prints it and ends.
int MakeLocalAccount(const kelt::lobby::LobbyConfig& config,
                     const kelt::lobby::LocalAccount& localAccount) {
    const auto made = kelt::lobby::EnsureLocalAccount(config.database, localAccount);
    if (!made) {
        std::fprintf(stderr, "kelt-lobby: %s\n", made.Reason().c_str());
        return 1;
    }
    std::printf("kelt-lobby: local account %d %s\n", made->userId, made->name.c_str());
    return 0;
}

void PrintListening(const kelt::lobby::LobbyConfig& config,
                    const kelt::lobby::CLobbyService& lobby) {
    std::printf("kelt-lobby: listening on %s:%u\nkelt-lobby: certificate sha256 %s\n",
                config.address.c_str(), static_cast<unsigned>(lobby.Port()),
                lobby.Fingerprint().c_str());
    std::fflush(stdout);
}

// Serves until SIGINT or SIGTERM.
int RunAlone(const kelt::lobby::LobbyConfig& config) {
    asio::io_context io(1);
    kelt::lobby::CLobbyService lobby(io, config);
    if (const kelt::platform::Status started = lobby.Start(); !started) {
        std::fprintf(stderr, "kelt-lobby: %s\n", started.Reason().c_str());
        return 1;
    }
    PrintListening(config, lobby);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) {
        lobby.Stop();
        io.stop();
    });
    io.run();
    std::printf("kelt-lobby: stopped\n");
    return 0;
}

std::atomic<bool> g_stop{false};
void OnStopSignal(int) {
    g_stop = true;
}

// Waits until the lease is this lobby's (true) or a signal came (false).
bool AwaitLease(const kelt::lobby::CLobbyLease& lease) {
    std::string said;
    while (!g_stop && !lease.Held()) {
        const std::string error = lease.LastError();
        if (error != said) {
            std::fprintf(stderr, "kelt-lobby: lease: %s\n",
                         error.empty() ? "the database answers again" : error.c_str());
            said = error;
        }
        std::this_thread::sleep_for(kLeaseCheck);
    }
    return !g_stop;
}

// One of several lobbies on the accounts database: stands by until it holds the lease, serves
// while it does, and stands by again once it has lost it (its halls and servers move to the
// lobby that took it over), with nothing of its former state kept.
int RunWithLease(const kelt::lobby::LobbyConfig& config) {
    auto fingerprint = kelt::lobby::wire::EnsureCertificateFingerprint(
        config.certFile, config.keyFile, config.commonName);
    if (!fingerprint) {
        std::fprintf(stderr, "kelt-lobby: %s\n", fingerprint.Reason().c_str());
        return 1;
    }
    std::array<unsigned char, 8> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    std::array<char, 2 * nonce.size() + 1> nonceHex{};
    sodium_bin2hex(nonceHex.data(), nonceHex.size(), nonce.data(), nonce.size());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    kelt::lobby::CLobbyLease lease({
        .target = config.database,
        .holder = std::string(host) + " " + config.address + ":" + std::to_string(config.port) +
                  " pid " + std::to_string(::getpid()) + " " + nonceHex.data(),
        .lease = std::chrono::seconds(config.leaseSeconds),
    });
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::printf("kelt-lobby: standing by for the lease in %s (certificate sha256 %s)\n",
                kelt::sqlstore::DescribeTarget(config.database).c_str(), fingerprint->c_str());
    std::fflush(stdout);
    lease.Start();
    int status = 0;
    while (AwaitLease(lease)) {
        asio::io_context io(1);
        kelt::lobby::CLobbyService lobby(io, config);
        lobby.SetMayServe([&lease] { return lease.Held(); });
        if (const kelt::platform::Status started = lobby.Start(); !started) {
            std::fprintf(stderr, "kelt-lobby: %s\n", started.Reason().c_str());
            status = 1;
            break;
        }
        std::printf("kelt-lobby: holds the lease; serving\n");
        PrintListening(config, lobby);
        asio::steady_timer check(io);
        std::function<void()> watch = [&] {
            check.expires_after(kLeaseCheck);
            check.async_wait([&](const asio::error_code& ec) {
                if (ec) {
                    return;
                }
                if (g_stop || !lease.Held()) {
                    lobby.Stop();
                    io.stop();
                    return;
                }
                watch();
            });
        };
        watch();
        io.run();
        if (g_stop) {
            break;
        }
        std::printf("kelt-lobby: lost the lease; no longer serving, standing by\n");
        std::fflush(stdout);
    }
    lease.Stop();
    std::printf("kelt-lobby: stopped\n");
    return status;
}

// Runs the lobby until SIGINT or SIGTERM: alone, or on the lease with the others.
int RunLobby(const kelt::lobby::LobbyConfig& config) {
    // Every hall holds a connection: take all the descriptors the system allows.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::signal(SIGPIPE, SIG_IGN);
    return config.leaseSeconds > 0 ? RunWithLease(config) : RunAlone(config);
}

}  // namespace

int main(int argc, char** argv) {
    LobbyOptions o;
    kelt::platform::CCommandLine commandLine = LobbyCommandLine(o);
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    if (o.settings.empty()) {
        return commandLine.Refuse("--settings FILE is required");
    }
    kelt::lobby::LobbyConfig config;
    auto loaded = kelt::lobby::LoadLobbyConfig(o.settings);
    if (!loaded) {
        std::fprintf(stderr, "kelt-lobby: %s\n", loaded.Reason().c_str());
        return 1;
    }
    config = std::move(loaded).Value();
    if (o.port >= 0) {
        config.port = o.port;
    }
    if (o.verbose) {
        config.verbose = 1;
    }
    if (o.localAccount.userId != 0) {
        if (o.localAccount.name.empty() || o.localAccount.passwordFile.empty()) {
            return commandLine.Refuse("--local-account needs --account-name and --password-file");
        }
        return MakeLocalAccount(config, o.localAccount);
    }
    if (o.invite) {
        const std::string host = o.inviteHost.empty() ? config.address : o.inviteHost;
        if (o.inviteHost.empty() && !IsPublicAddress(host)) {
            return commandLine.Refuse("the lobby listens on " + host +
                                      ", which friends cannot reach: give --host HOST");
        }
        return PrintInvitation(config, host, o.inviteRoom);
    }
    return RunLobby(config);
}
