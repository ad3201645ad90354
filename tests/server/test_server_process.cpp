#include "test_server_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "hall/local_setup.h"
#include "platform/loopback.h"
#include "platform/profile.h"
#include "server/server_config.h"
#include "server/user_store.h"

namespace kelt::server::testing {

CTestServerProcess::CTestServerProcess() = default;
CTestServerProcess::~CTestServerProcess() {
    Stop();
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_);
    }
}

std::string CTestServerProcess::BinDir() {
    const char* bin = std::getenv("KELT_BIN_DIR");
    return bin ? std::string(bin) + "/" : std::string("./");
}

bool CTestServerProcess::Start(const Options& o, std::string* error) {
    char tmpl[] = "/tmp/kelt-server-test-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        *error = "mkdtemp";
        return false;
    }
    dir_ = std::string(tmpl) + "/";
    database_ = o.database.empty() ? dir_ + "users.db" : o.database;
    const std::string settings = dir_ + "server.ini";
    port_ = platform::FreeLoopbackPort();
    if (!hall::MakeRandomKeyHex(&keyHex_) || !ParseHexKey(keyHex_, &key_)) {
        *error = "key";
        return false;
    }
    using platform::WritePrivateProfileString;
    WritePrivateProfileString("SERVER", "Database", database_, settings);
    ::chmod(settings.c_str(), 0600);
    WritePrivateProfileString("SERVER", "CipherKey", keyHex_, settings);
    WritePrivateProfileString("SERVER", "Port", std::to_string(port_), settings);
    WritePrivateProfileString("SERVER", "Tables", std::to_string(o.tables), settings);
    WritePrivateProfileString("SERVER", "TurnSeconds", std::to_string(o.turnSeconds), settings);
    WritePrivateProfileString("SERVER", "ActDelaySeconds", std::to_string(o.actDelaySeconds),
                              settings);
    if (o.decisionMs >= 0) {
        WritePrivateProfileString("SERVER", "DecisionMs", std::to_string(o.decisionMs), settings);
    }
    for (const auto& [key, value] : o.extra) {
        WritePrivateProfileString("SERVER", key, value, settings);
        openSeating_ = openSeating_ || (key == "CheckSeatTickets" && value == "0");
    }
    CUserStore store;
    if (!store.Open(database_, error)) {
        return false;
    }
    for (int t = 0; t < o.tables; ++t) {
        for (int c = 0; c < 5; ++c) {
            UserRecord u;
            u.user_id = UserAt(t, c);
            u.name = "p" + std::to_string(u.user_id);
            u.points = 100;
            u.silver = 10000;
            store.EnsureUser(u, nullptr);
        }
    }
    store.Close();
    for (int t = 0; t < o.tables; ++t) {
        for (int c = 0; c < 5; ++c) {
            if (!PutTicket({UserAt(t, c), 1, t, c, 0})) {
                *error = "ticket";
                return false;
            }
        }
    }
    platform::ProcessOptions options;
    options.quietOutput = true;
    // Another process may take the chosen port before the server binds it (many tests start
    // servers and clients at once): then the server ends, and the next free port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            port_ = platform::FreeLoopbackPort();
            WritePrivateProfileString("SERVER", "Port", std::to_string(port_), settings);
        }
        if (!process_.Start(BinDir() + "kelt-server", {"--settings", settings}, options, error)) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (process_.IsRunning() && std::chrono::steady_clock::now() < end) {
            if (platform::ProcessListensOnLoopback(process_.Pid(), port_)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (process_.IsRunning()) {
            break;
        }
        process_.Wait(1000);
    }
    *error = "the server did not come up";
    return false;
}

bool CTestServerProcess::AddWatcherTicket(int32_t userId, int32_t table, int32_t chair) {
    CUserStore store;
    std::string error;
    if (!store.Open(database_, &error)) {
        return false;
    }
    UserRecord u;
    u.user_id = userId;
    u.name = "w" + std::to_string(userId);
    return store.EnsureUser(u, nullptr) && PutTicket({userId, 1, table, chair, 1});
}

bool CTestServerProcess::PutTicket(const SeatTicket& ticket) {
    SeatTicket issued = ticket;
    std::vector<uint8_t> secret;
    std::string hex;
    if (!hall::MakeRandomKeyHex(&hex) || !ParseHexKey(hex, &secret)) {
        return false;
    }
    std::copy(secret.begin(), secret.end(), issued.secret.begin());
    CUserStore store;
    std::string error;
    if (!store.Open(database_, &error) || !store.PutSeatTicket(issued)) {
        return false;
    }
    seatSecrets_[ticket.user_id] = secret;
    return true;
}

const std::vector<uint8_t>& CTestServerProcess::KeyFor(int32_t userId) const {
    const auto it = seatSecrets_.find(userId);
    return openSeating_ || it == seatSecrets_.end() ? key_ : it->second;
}

int CTestServerProcess::Stop() {
    if (!process_.IsStarted() || stopped_) {
        return exitCode_;
    }
    stopped_ = true;
    process_.Kill(SIGTERM);
    if (!process_.Wait(5000, &exitCode_)) {
        process_.Kill(SIGKILL);
        process_.Wait(2000);
        exitCode_ = -1;
    }
    return exitCode_;
}

}  // namespace kelt::server::testing
