#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loadtest/seat_issuer.h"
#include "platform/process.h"
#include "server/user_record.h"

namespace kelt::server::testing {

// A kelt-server process of its own for one test: a fresh data folder, a free port, a random
// cipher key, and the seat tickets the test asks for, placed through the server's lobby link
// (users are new to the store: 0 points, kStartSilver silver unless StartSilver is given).
class CTestServerProcess {
public:
    struct Options {
        int tables = 2;
        int turnSeconds = 3;
        int actDelaySeconds = 1;
        int decisionMs = 1000;  // negative: the server's own (the clients' window)
        std::vector<std::pair<std::string, std::string>> extra;  // more SERVER settings
        std::string database = {};  // the store (empty: an SQLite file of the test's own)
    };

    CTestServerProcess();
    ~CTestServerProcess();
    CTestServerProcess(const CTestServerProcess&) = delete;
    CTestServerProcess& operator=(const CTestServerProcess&) = delete;

    static constexpr int32_t kStartSilver = 10000;

    // Starts the server, waits for its port, then seats users 1000 + 10 * table + chair at
    // chairs 0..4 of each table, each ticket with a random secret (none with open seating).
    bool Start(const Options& options, std::string* error);
    bool AddWatcherTicket(int32_t userId, int32_t table, int32_t chair);
    // Issues a ticket with a secret of its own (what the lobby does when it seats a user) and
    // waits until the server holds it.
    bool PutTicket(const SeatTicket& ticket);
    // Takes a ticket back, as the lobby does when a user stands up.
    bool RemoveTicket(int32_t userId);
    // Ends the server (SIGTERM) and returns its exit status (-1: it had to be killed).
    int Stop();

    int Port() const { return port_; }
    // The shared key (what the server takes with open seating).
    const std::vector<uint8_t>& Key() const { return key_; }
    // The key a user's client speaks: his seat secret, or the shared key with open seating.
    const std::vector<uint8_t>& KeyFor(int32_t userId) const;
    const std::string& Dir() const { return dir_; }
    const std::string& Database() const { return database_; }
    const std::string& KeyHex() const { return keyHex_; }
    platform::CProcess& Process() { return process_; }

    static int32_t UserAt(int table, int chair) { return 1000 + 10 * table + chair; }
    static std::string BinDir();

private:
    bool SeatPlayers(const Options& o, std::string* error);

    loadtest::CSeatIssuer issuer_;
    std::string dir_;
    std::string database_;
    std::string keyHex_;
    std::vector<uint8_t> key_;
    std::map<int32_t, std::vector<uint8_t>> seatSecrets_;
    bool openSeating_ = false;
    int port_ = 0;
    platform::CProcess process_;
    bool stopped_ = false;
    int exitCode_ = 0;
};

}  // namespace kelt::server::testing
