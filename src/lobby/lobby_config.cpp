/*
 * Reads the lobby's settings from one section of a profile file and refuses values the lobby
 * cannot run with. The file's presence and mode are tested before anything is read. Each key then
 * falls back to a default from the struct, from libsodium or worked out here, so the order matters
 * where one default builds on an earlier value. Checks stand among the reads; the first that fails
 * ends the call with its reason, and no partly filled config is returned. Thread counts out of
 * range are corrected instead.
 */
#include "lobby/lobby_config.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "platform/folders.h"
#include "platform/profile.h"
#include "sqlstore/backend.h"

namespace kelt::lobby {

namespace {
constexpr const char* kSection = "LOBBY";

// Accepts both letter cases and is true for an empty string, so the caller has to test the length
// itself.
bool IsHex(const std::string& s) {
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}
}  // namespace

platform::Result<LobbyConfig> LoadLobbyConfig(const std::string& path) {
    LobbyConfig config;
    LobbyConfig* c = &config;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return platform::Status::Fail("settings file not found: " + path);
    }
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600
    // and 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        return platform::Status::Fail("settings file " + path +
                                      " must be readable by its owner only (chmod 600)");
    }
    using platform::GetPrivateProfileInt;
    using platform::GetPrivateProfileString;
    // File names are appended without a separator, so this relies on the directory ending in its
    // slash.
    const std::string dir = platform::DirectoryOf(path);
    auto text = [&](const char* key, const std::string& def) {
        return GetPrivateProfileString(kSection, key, def, path, 4096);
    };
    c->address = text("Address", c->address);
    c->port = GetPrivateProfileInt(kSection, "Port", c->port, path);
    c->database = text("Database", dir + "lobby.db");
    c->certFile = text("CertFile", dir + "lobby-cert.pem");
    c->keyFile = text("KeyFile", dir + "lobby-key.pem");
    // Must follow the read of CertFile: a certificate in /etc/kelt/ puts the ticket keys there by
    // default, not beside the settings file.
    c->ticketKeyFile =
        text("TicketKeyFile", platform::DirectoryOf(c->certFile) + "lobby-tickets.key");
    c->commonName = text("CommonName", c->commonName);
    c->serverSecret = text("ServerSecret", "");
    c->pwOpsLimit = static_cast<uint64_t>(
        GetPrivateProfileInt(kSection, "PwOpsLimit", crypto_pwhash_OPSLIMIT_INTERACTIVE, path));
    c->pwMemLimit = static_cast<uint64_t>(
        GetPrivateProfileInt(kSection, "PwMemLimit", crypto_pwhash_MEMLIMIT_INTERACTIVE, path));
    c->hashThreads = GetPrivateProfileInt(kSection, "HashThreads", c->hashThreads, path);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 16
    // cores give 4. These bounds shape the default only; a configured value is held to 1 to 64
    // next.
    c->tlsThreads = GetPrivateProfileInt(kSection, "TlsThreads", std::clamp(cores, 1, 4), path);
    c->tlsThreads = std::clamp(c->tlsThreads, 1, 64);
    c->hashQueue = GetPrivateProfileInt(kSection, "HashQueue", c->hashQueue, path);
    c->hashQueuePerPrefix =
        GetPrivateProfileInt(kSection, "HashQueuePerPrefix", c->hashQueuePerPrefix, path);
    c->registrationsPerHour =
        GetPrivateProfileInt(kSection, "RegistrationsPerHour", c->registrationsPerHour, path);
    c->maxConnectionsPerPrefix =
        GetPrivateProfileInt(kSection, "MaxConnectionsPerPrefix", c->maxConnectionsPerPrefix, path);
    c->idleSeconds = GetPrivateProfileInt(kSection, "IdleSeconds", c->idleSeconds, path);
    c->invitationCode = text("InvitationCode", "");
    // The comparison is exact, so "Open" is refused; a missing key means open.
    const std::string registration = text("Registration", "open");
    if (registration == "open") {
        c->registration = LobbyConfig::Registration::kOpen;
    } else if (registration == "closed") {
        c->registration = LobbyConfig::Registration::kClosed;
    } else if (registration == "invitation") {
        c->registration = LobbyConfig::Registration::kInvitation;
    } else {
        return platform::Status::Fail("Registration must be open, closed or invitation");
    }
    // The code's length matters only in this mode; with open or closed registration a short or
    // absent code passes.
    if (c->registration == LobbyConfig::Registration::kInvitation && c->invitationCode.size() < 8) {
        return platform::Status::Fail(
            "Registration=invitation needs an InvitationCode of at least 8 characters");
    }
    c->seatKeepSeconds =
        GetPrivateProfileInt(kSection, "SeatKeepSeconds", c->seatKeepSeconds, path);
    c->loginSeconds = GetPrivateProfileInt(kSection, "LoginSeconds", c->loginSeconds, path);
    c->maxConnections = GetPrivateProfileInt(kSection, "MaxConnections", c->maxConnections, path);
    c->keepalive.idleSeconds =
        GetPrivateProfileInt(kSection, "KeepIdleSeconds", c->keepalive.idleSeconds, path);
    c->keepalive.intervalSeconds =
        GetPrivateProfileInt(kSection, "KeepIntervalSeconds", c->keepalive.intervalSeconds, path);
    c->keepalive.count = GetPrivateProfileInt(kSection, "KeepCount", c->keepalive.count, path);
    c->verbose = GetPrivateProfileInt(kSection, "Verbose", 0, path);
    c->leaseSeconds = GetPrivateProfileInt(kSection, "LeaseSeconds", c->leaseSeconds, path);
    if (c->leaseSeconds < 0 || c->leaseSeconds > 3600) {
        return platform::Status::Fail("LeaseSeconds must be 0 (a lobby alone) up to 3600");
    }
    c->standby = text("Standby", "");
    c->standbyFingerprint = text("StandbyFingerprint", "");
    // A value of 0 passes with either kind of database.
    if (c->leaseSeconds > 0 && !sqlstore::IsPostgresTarget(c->database)) {
        return platform::Status::Fail(
            "LeaseSeconds needs the accounts in PostgreSQL, shared by the lobbies");
    }
    // A missing key reads as empty and fails on length. 32 hex digits stand for 16 bytes.
    if (c->serverSecret.size() < 32 || !IsHex(c->serverSecret)) {
        return platform::Status::Fail("ServerSecret must be at least 32 hex digits");
    }
    // The interactive defaults lie above these minimums, so only configured values can fail here.
    if (c->pwOpsLimit < crypto_pwhash_OPSLIMIT_MIN || c->pwMemLimit < crypto_pwhash_MEMLIMIT_MIN) {
        return platform::Status::Fail("PwOpsLimit / PwMemLimit below libsodium's minimum");
    }
    // Zero or a negative number becomes one thread, so queued hashes have a worker.
    if (c->hashThreads < 1) {
        c->hashThreads = 1;
    }
    return config;
}

}  // namespace kelt::lobby
