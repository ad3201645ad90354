#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "server/user_record.h"

namespace kelt::server::testing {

// A kelt-server process of its own for one test: a fresh data folder, a free port, a random
// cipher key, and the users and seat tickets the test asks for.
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

    // Users 1000 + 10 * table + chair at chairs 0..4 of each table, each ticket with a random
    // secret, and watcher tickets as given; then starts the server and waits for its port.
    bool Start(const Options& options, std::string* error);
    bool AddWatcherTicket(int32_t userId, int32_t table, int32_t chair);
    // Issues a ticket with a secret of its own (what a hall does when it places a user).
    bool PutTicket(const SeatTicket& ticket);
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
