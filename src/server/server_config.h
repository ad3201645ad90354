#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "rules/deal_timing.h"
#include "server/opening_hours.h"

namespace kelt::server {

// The game server's settings, section "SERVER" of its settings file. The cipher key is a
// secret: it is read from the file (kept with mode 0600), never from the command line, and
// never logged.
struct ServerConfig {
    std::string address = "127.0.0.1";  // "Address": loopback unless set otherwise
    int port = 21204;                   // "Port"
    int tables = 20;                    // "Tables"
    int roomId = 1;                     // "RoomId"
    int requiredMajor = 4;              // "RequiredMajor"
    int requiredMinor = 1;              // "RequiredMinor"
    std::string database;               // "Database": the user store shared with the hall
    int storeRetryMs = 10000;           // "StoreRetryMs": how long a settlement is tried again
    // "StoreConnections": the store's pool (0: 8 on PostgreSQL, 1 on SQLite)
    int storeConnections = 0;
    // "StoreGroupCommit": the most deals written in one transaction (0: 16 on PostgreSQL, 32
    // on SQLite; 1: each deal alone)
    int storeGroupCommit = 0;
    // "StoreSync": 1, every deal answered survives a power cut; 0, a killed process only
    int storeSync = 1;
    std::vector<uint8_t> cipherKey;  // "CipherKey": 32 hex digits
    int checkSeatTickets = 1;        // "CheckSeatTickets": admit only users the hall placed
    int startSilver = 10000;         // "StartSilver" of users who enter unknown (open seating only)

    int basePoints = 1;       // "BasePoints": points per unit
    int baseSilver = 100;     // "BaseSilver": silver per unit
    int turnSeconds = 20;     // "TurnSeconds"
    int actDelaySeconds = 2;  // "ActDelaySeconds": the server acts this long after
    // "DecisionMs": the black-five window from the deal start, the clients' own by default; the
    // banker's first turn is longer by the part of it after the deal animation. A shorter window
    // only speeds tests up.
    int decisionMs = rules::kBlackFiveWindowMs;
    int autoPlayAfterTimeouts = 1;  // "AutoPlayAfterTimeouts"
    int exitRequests = 2;           // "ExitRequests" per deal
    int forcedQuitUnits = 8;        // "ForcedQuitUnits": penalty for forcing one's way out
    int noLeave = 0;                // "NoLeave"
    int roomOptions = 4;            // "RoomOptions"
    int minSilver = -2000000000;    // "MinSilver": below it the table ends (default: no limit)
    int minPoints = -2000000000;    // "MinPoints" (default: no limit)
    int maxPoints = 2000000000;     // "MaxPoints" (default: no limit)
    int maxPlayerRounds = 0;        // "MaxPlayerRounds" (0: no limit)
    int maxTableRounds = 0;         // "MaxTableRounds" (0: no limit)
    int maxWatchers = 16;           // "MaxWatchers" per table
    int seatLockSeconds = 0;        // "SeatLockSeconds" in random-seat rooms
    int randomSeats = 0;            // "RandomSeats": players are seated at random each deal
    uint64_t seed = 0;              // "Seed": 0 draws from the system
    int threads = 0;                // "Threads" running the tables; 0: by the processors
    int verbose = 0;                // "Verbose": one line per entry and per settled deal
    int showHandAtEnd = 1;          // "ShowHandAtEnd": the largest hand left is shown
    COpeningHours openHours;        // "OpenHours": no deal starts outside them
    std::string adminSocket;        // "AdminSocket": the operator's control socket, if any
    std::string sendTrace;          // "SendTrace": a file logging every message in and out

    int maxConnections = 4096;          // "MaxConnections" open at once
    int maxConnectionsPerPrefix = 256;  // "MaxConnectionsPerPrefix": from one /24 or /64
    // Connections that have shown no key of the room yet: at most this many, and this many
    // of one prefix; a new one past either sheds the oldest of them.
    int maxUnauthenticated = 1024;         // "MaxUnauthenticated"
    int maxUnauthenticatedPerPrefix = 64;  // "MaxUnauthenticatedPerPrefix"
    bool forgetSeats = false;              // --forget-seats: drop the seats an earlier run left
    int enterSeconds = 30;                 // "EnterSeconds": a connection must have entered by then

    // The players' link. A room on any address but loopback runs it in TLS 1.3 and refuses
    // plain connections; its certificate's fingerprint goes to the lobby, which hands it to
    // the halls, whose clients accept only that certificate.
    int tls = 0;              // "Tls": 1 runs TLS on loopback too (plain stays refused there)
    int trustedLanPlain = 0;  // "TrustedLanPlain": 1 also takes plain connections off loopback
    std::string certFile;     // "CertFile": PEM; made self-signed when missing
    std::string keyFile;      // "KeyFile": PEM, 0600
    // Derived: whether the link runs in TLS, and whether plain connections are still taken.
    bool TlsOn() const;
    bool PlainAccepted() const { return !TlsOn() || trustedLanPlain != 0; }

    size_t maxQueuedBytes =
        1 << 20;            // "MaxQueuedBytes": a client that reads no more is dropped past this
    int idleSeconds = 200;  // "IdleSeconds": no byte for this long (pulses every 60 s)
};

// Reads the settings file; false (with the reason) when it cannot be used, e.g. without a
// valid cipher key.
platform::Result<ServerConfig> LoadServerConfig(const std::string& path);

}  // namespace kelt::server
