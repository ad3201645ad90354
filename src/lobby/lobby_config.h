#pragma once

#include <cstdint>
#include <string>

#include "lobby/wire/keepalive.h"
#include "platform/status.h"

namespace kelt::lobby {

// The lobby's settings, section "LOBBY" of its settings file (mode 0600: it holds the server
// secret). Paths that are empty are put beside the settings file.
struct LobbyConfig {
    std::string address = "127.0.0.1";  // "Address": loopback unless the host opens it
    int port = 21300;                   // "Port"; 0 picks a free port
    std::string database;               // "Database": the accounts, SQLite or postgresql://
    std::string certFile;               // "CertFile": PEM; made self-signed when missing
    std::string keyFile;                // "KeyFile": PEM, 0600
    // "TicketKeyFile": the keys of TLS session tickets (0600), so halls resume across a
    // restart; beside the certificate unless set.
    std::string ticketKeyFile;
    std::string commonName = "kelt-lobby";  // "CommonName" of a made certificate
    std::string serverSecret;               // "ServerSecret": at least 32 hex digits, shared
                                            // with every kelt-server of this lobby
    // Argon2id cost ("PwOpsLimit", "PwMemLimit" in bytes): libsodium's interactive limits by
    // default; lower values exist for tests only and are refused below libsodium's minimum.
    uint64_t pwOpsLimit = 0;
    uint64_t pwMemLimit = 0;
    int hashThreads = 2;  // "HashThreads": password hashing off the network thread
    int tlsThreads = 0;   // "TlsThreads": TLS handshakes beside it; default the cores, up to 4
    int hashQueue = 256;  // "HashQueue": hashes waiting at most; more are answered busy
    int hashQueuePerPrefix = 8;  // "HashQueuePerPrefix": of one address prefix, with running ones
    // "Registration": open, closed (no new accounts), or invitation (new accounts name
    // "InvitationCode").
    enum class Registration { kOpen, kClosed, kInvitation } registration = Registration::kOpen;
    std::string invitationCode;
    int registrationsPerHour = 20;  // "RegistrationsPerHour": new accounts of one address prefix
    int maxConnectionsPerPrefix = 256;  // "MaxConnectionsPerPrefix"
    // "IdleSeconds": a hall logged in but neither seated nor watching is let go after this long
    // (0: never).
    int idleSeconds = 1800;
    int seatKeepSeconds = 600;   // "SeatKeepSeconds": a vanished hall's seat waits this long
    int loginSeconds = 30;       // "LoginSeconds": an anonymous connection may idle this long
    int maxConnections = 20000;  // "MaxConnections"
    // "KeepIdleSeconds", "KeepIntervalSeconds", "KeepCount": a hall or server gone from the
    // network without closing is let go after idle + interval * count seconds of silence.
    wire::Keepalive keepalive;
    // "LeaseSeconds": 0, this lobby serves alone. Above, it serves only while it holds the
    // lease in the accounts database (PostgreSQL), which the platform's lobbies on that
    // database take in turn: the others stand by and one takes over within this long of the
    // serving one's end.
    int leaseSeconds = 0;
    // "Standby", "StandbyFingerprint": the platform's other lobbies (HOST:PORT and certificate
    // fingerprint, comma-separated in the same order), for the invitation link only.
    std::string standby;
    std::string standbyFingerprint;
    int verbose = 0;  // "Verbose"
};

platform::Result<LobbyConfig> LoadLobbyConfig(const std::string& path);

}  // namespace kelt::lobby
