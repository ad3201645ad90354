#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_folder.h"

namespace kelt::lobby::testing {

// A kelt-lobby and a kelt-server (announcing room 1 to it) as real processes on loopback, in a
// folder of their own; and kelt-hall --lobby processes, each with its own data folder.
class CLobbyPlatform {
public:
    static constexpr const char* kSecret = "6b656c742d746573742d7365637265742d6f6e6c79";

    CLobbyPlatform() = default;
    ~CLobbyPlatform();
    CLobbyPlatform(const CLobbyPlatform&) = delete;
    CLobbyPlatform& operator=(const CLobbyPlatform&) = delete;

    // The lobby's accounts go to this target (a PostgreSQL URL) in place of a file in Dir().
    void SetLobbyDatabase(const std::string& target) { lobbyDatabase_ = target; }
    bool StartLobby(std::string* error);
    // The lobby again on its old port and with its old certificate (after StopLobby).
    bool StartLobbyAgain(std::string* error);
    bool StartServer(std::string* error, int tables = 2);
    // SIGTERM and wait; the exit status (-1: killed).
    int StopLobby();
    int StopServer();

    struct Hall {
        std::string account;
        std::string dir;  // its own data folder
        platform::CProcess process;
    };
    // Starts kelt-hall --lobby for the account (registered on first use) with kelt-bot as
    // the user's client and the given seat options ("--chair", "2", "--watch", "--bots", ...).
    Hall& StartHall(const std::string& account, const std::vector<std::string>& seatArgs,
                    const std::string& fingerprint = "");

    int LobbyPort() const { return lobbyPort_; }
    int ServerPort() const { return serverPort_; }
    const std::string& Fingerprint() const { return fingerprint_; }
    const std::string& Database() const { return database_; }
    const std::string& Dir() const { return dir_; }
    platform::CProcess& Lobby() { return lobby_; }
    static std::string BinDir();

private:
    bool StartListening(platform::CProcess& process, const std::string& program,
                        const std::string& settings, const char* section, int* port, bool samePort,
                        std::string* error);
    static int Stop(platform::CProcess& process);

    kelt::test::TempFolder folder_;
    std::string dir_ = folder_.Dir();
    std::string database_ = dir_ + "users.db";
    std::string lobbyDatabase_;
    std::string fingerprint_;
    int lobbyPort_ = 0;
    int serverPort_ = 0;
    platform::CProcess lobby_;
    platform::CProcess server_;
    std::vector<std::unique_ptr<Hall>> halls_;
};

}  // namespace kelt::lobby::testing
