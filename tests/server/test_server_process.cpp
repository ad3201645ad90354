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
#include "platform/text_utils.h"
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
    key_.assign(16, 0);
    if (!hall::MakeRandomKeyHex(&keyHex_) || !platform::FromHex(keyHex_, key_)) {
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
    // The players are seated through the server's lobby link: the issuer stands in for the
    // lobby, and the server alone writes its store.
    if (!openSeating_) {
        if (const platform::Status started = issuer_.Start(dir_); !started) {
            *error = started.Reason();
            return false;
        }
        issuer_.WriteServerSettings(settings);
    }
    bool startSilverSet = false;
    for (const auto& [key, value] : o.extra) {
        startSilverSet = startSilverSet || key == "StartSilver";
    }
    if (!startSilverSet) {
        WritePrivateProfileString("SERVER", "StartSilver", std::to_string(kStartSilver), settings);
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
                return SeatPlayers(o, error);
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

bool CTestServerProcess::SeatPlayers(const Options& o, std::string* error) {
    if (openSeating_) {
        return true;
    }
    for (int t = 0; t < o.tables; ++t) {
        for (int c = 0; c < 5; ++c) {
            if (!PutTicket({UserAt(t, c), 1, t, c, 0})) {
                *error = "the server did not take the seat ticket of user " +
                         std::to_string(UserAt(t, c));
                return false;
            }
        }
    }
    return true;
}

bool CTestServerProcess::AddWatcherTicket(int32_t userId, int32_t table, int32_t chair) {
    return PutTicket({userId, 1, table, chair, 1});
}

bool CTestServerProcess::PutTicket(const SeatTicket& ticket) {
    loadtest::SeatOrder order;
    order.userId = ticket.user_id;
    order.name = (ticket.watcher != 0 ? "w" : "p") + std::to_string(ticket.user_id);
    order.tableNo = ticket.table_no;
    order.chairNo = ticket.chair_no;
    order.watcher = ticket.watcher != 0;
    order.secret = loadtest::CSeatIssuer::NewSecret();
    if (openSeating_ || !issuer_.Place(order)) {
        return false;
    }
    seatSecrets_[ticket.user_id] = std::vector<uint8_t>(order.secret.begin(), order.secret.end());
    return true;
}

bool CTestServerProcess::RemoveTicket(int32_t userId) {
    return issuer_.Remove(userId);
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
