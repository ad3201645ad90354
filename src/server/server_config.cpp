/*
 * Builds the server's configuration from one section of a settings file, after checking the file's
 * permissions. Settings are read in a single pass: some are clamped into a range, many are taken
 * as they stand, and a few make the load fail with a message. Later steps lean on earlier ones, as
 * the choice of cipher key depends on whether seat tickets are checked. The caller gets a
 * configuration only when every check has passed; TlsOn then derives its answer from the address
 * and the Tls setting.
 */
#include "server/server_config.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio/ip/address.hpp>

#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::server {

namespace {
constexpr const char* kSection = "SERVER";

int Int(const std::string& path, const char* key, int def) {
    return platform::GetPrivateProfileInt(kSection, key, def, path);
}
}  // namespace

// Plain connections need both Tls=0 and a loopback address such as 127.0.0.1. An address that does
// not parse, a host name for instance, counts as not loopback and turns TLS on.
bool ServerConfig::TlsOn() const {
    asio::error_code ec;
    const asio::ip::address bound = asio::ip::make_address(address, ec);
    return tls != 0 || ec || !bound.is_loopback();
}

platform::Result<ServerConfig> LoadServerConfig(const std::string& path) {
    ServerConfig config;
    ServerConfig* c = &config;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return platform::Status::Fail("settings file not found: " + path);
    }
    // Any permission bit for group or others is refused: 0640 leaves 040 under the mask and fails,
    // while 0600 and 0400 pass.
    if ((st.st_mode & 077) != 0) {
        return platform::Status::Fail(
            "settings file holds a key and must not be readable by others (chmod 600): " + path);
    }
    // The struct's own initial values are passed as the defaults, so a default is changed there
    // and not here.
    c->address = platform::GetPrivateProfileString(kSection, "Address", c->address, path);
    c->port = Int(path, "Port", c->port);
    c->tables = Int(path, "Tables", c->tables);
    c->roomId = Int(path, "RoomId", c->roomId);
    c->requiredMajor = Int(path, "RequiredMajor", c->requiredMajor);
    c->requiredMinor = Int(path, "RequiredMinor", c->requiredMinor);
    c->database = platform::GetPrivateProfileString(kSection, "Database", c->database, path);
    // Values out of range are pulled to the nearest limit without an error: StoreConnections=100
    // becomes 64, and -5 becomes 0.
    c->storeRetryMs = std::clamp(Int(path, "StoreRetryMs", c->storeRetryMs), 0, 600000);
    c->storeConnections = std::clamp(Int(path, "StoreConnections", c->storeConnections), 0, 64);
    c->storeGroupCommit = std::clamp(Int(path, "StoreGroupCommit", c->storeGroupCommit), 0, 256);
    c->storeSync = Int(path, "StoreSync", c->storeSync) != 0 ? 1 : 0;
    c->checkSeatTickets = Int(path, "CheckSeatTickets", c->checkSeatTickets);
    c->startSilver = Int(path, "StartSilver", c->startSilver);
    c->basePoints = Int(path, "BasePoints", c->basePoints);
    c->baseSilver = Int(path, "BaseSilver", c->baseSilver);
    c->turnSeconds = Int(path, "TurnSeconds", c->turnSeconds);
    c->actDelaySeconds = Int(path, "ActDelaySeconds", c->actDelaySeconds);
    c->decisionMs = Int(path, "DecisionMs", c->decisionMs);
    c->autoPlayAfterTimeouts = Int(path, "AutoPlayAfterTimeouts", c->autoPlayAfterTimeouts);
    c->exitRequests = Int(path, "ExitRequests", c->exitRequests);
    c->forcedQuitUnits = Int(path, "ForcedQuitUnits", c->forcedQuitUnits);
    c->noLeave = Int(path, "NoLeave", c->noLeave);
    c->roomOptions = Int(path, "RoomOptions", c->roomOptions);
    c->minSilver = Int(path, "MinSilver", c->minSilver);
    c->minPoints = Int(path, "MinPoints", c->minPoints);
    c->maxPoints = Int(path, "MaxPoints", c->maxPoints);
    c->maxPlayerRounds = Int(path, "MaxPlayerRounds", c->maxPlayerRounds);
    c->maxTableRounds = Int(path, "MaxTableRounds", c->maxTableRounds);
    c->maxWatchers = Int(path, "MaxWatchers", c->maxWatchers);
    c->seatLockSeconds = Int(path, "SeatLockSeconds", c->seatLockSeconds);
    c->randomSeats = Int(path, "RandomSeats", c->randomSeats);
    // The setting is read as a signed int, so a negative seed wraps to a large 64-bit value.
    c->seed = static_cast<uint64_t>(Int(path, "Seed", 0));
    c->idleSeconds = Int(path, "IdleSeconds", c->idleSeconds);
    c->maxConnections = Int(path, "MaxConnections", c->maxConnections);
    c->maxConnectionsPerPrefix = Int(path, "MaxConnectionsPerPrefix", c->maxConnectionsPerPrefix);
    // At least 1, whatever the file says; the limit per prefix below has the same floor.
    c->maxUnauthenticated = std::max(1, Int(path, "MaxUnauthenticated", c->maxUnauthenticated));
    c->maxUnauthenticatedPerPrefix =
        std::max(1, Int(path, "MaxUnauthenticatedPerPrefix", c->maxUnauthenticatedPerPrefix));
    c->enterSeconds = Int(path, "EnterSeconds", c->enterSeconds);
    const int maxQueued = Int(path, "MaxQueuedBytes", static_cast<int>(c->maxQueuedBytes));
    // The floor of 64 KiB is applied while the value is still signed. A negative setting cast
    // first would become an enormous limit.
    c->maxQueuedBytes = static_cast<size_t>(std::max(maxQueued, 64 * 1024));
    c->threads = Int(path, "Threads", c->threads);
    c->verbose = Int(path, "Verbose", c->verbose);
    c->showHandAtEnd = Int(path, "ShowHandAtEnd", c->showHandAtEnd);
    c->adminSocket =
        platform::GetPrivateProfileString(kSection, "AdminSocket", c->adminSocket, path);
    c->sendTrace = platform::GetPrivateProfileString(kSection, "SendTrace", "", path);
    // Parse's own message becomes the result of the load, so one malformed period stops it.
    if (platform::Status hours =
            c->openHours.Parse(platform::GetPrivateProfileString(kSection, "OpenHours", "", path));
        !hours) {
        return hours;
    }
    c->tls = Int(path, "Tls", c->tls);
    c->trustedLanPlain = Int(path, "TrustedLanPlain", c->trustedLanPlain);
    // Beside the settings file, named after it: servers sharing a folder keep their own pair.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // Only a dot after the last slash starts an extension: "conf.d/room.ini" gives "conf.d/room",
    // while "conf.d/room" has its dot in the folder name and is kept whole.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? path.substr(0, dot)
                                 : path;
    c->certFile = platform::GetPrivateProfileString(kSection, "CertFile", stem + "-cert.pem", path);
    c->keyFile = platform::GetPrivateProfileString(kSection, "KeyFile", stem + "-key.pem", path);
    // The shared key serves open seating only: with seat tickets every connection speaks its
    // seat's secret, so a missing key is then one of this run's own that nobody knows.
    const std::string hex = platform::GetPrivateProfileString(kSection, "CipherKey", "", path);
    // Relies on checkSeatTickets having been read above. A key that is present is parsed below
    // even with seat tickets on, and a malformed one still fails the load.
    if (hex.empty() && c->checkSeatTickets != 0) {
        c->cipherKey.assign(16, 0);
        // A short count fails like an error does, so a key only partly filled with random bytes is
        // not used.
        if (::getrandom(c->cipherKey.data(), c->cipherKey.size(), 0) !=
            static_cast<ssize_t>(c->cipherKey.size())) {
            return platform::Status::Fail("no random bytes for the unused shared key");
        }
    } else {
        c->cipherKey.assign(16, 0);
        if (!platform::FromHex(hex, c->cipherKey)) {
            return platform::Status::Fail(
                hex.empty() ? "setting CipherKey is missing (open seating, CheckSeatTickets=0, "
                              "needs it)"
                            : "setting CipherKey is not 32 hex digits");
        }
    }
    if (c->database.empty()) {
        return platform::Status::Fail("setting Database is missing");
    }
    // Refused here and not clamped: port 0 or 70000 ends the load.
    if (c->tables < 1 || c->tables > 100000 || c->port < 1 || c->port > 65535) {
        return platform::Status::Fail("setting Tables or Port is out of range");
    }
    return config;
}

}  // namespace kelt::server
