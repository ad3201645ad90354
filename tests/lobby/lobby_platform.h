#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_folder.h"

namespace kelt::lobby::testing {

// A kelt-lobby and kelt-servers (each announcing one room to it) as real processes, on loopback
// unless placed elsewhere, in a folder of their own; and kelt-hall --lobby processes, each with
// its own data folder.
// How many times `what` stands in text (a log, say), overlapping ones too.
int Occurrences(const std::string& text, const std::string& what);
// Looks every 50 ms until done() holds or the seconds have passed; what done() says last.
bool WaitUntil(const std::function<bool()>& done, int seconds);

class CLobbyPlatform {
public:
    static constexpr const char* kSecret = "6b656c742d746573742d7365637265742d6f6e6c79";

    CLobbyPlatform() = default;
    ~CLobbyPlatform();
    CLobbyPlatform(const CLobbyPlatform&) = delete;
    CLobbyPlatform& operator=(const CLobbyPlatform&) = delete;

    // Where a program runs: a command it is started through ("ip netns exec NAME", say) and
    // the IPv4 address it listens on or is reached at there.
    struct Placement {
        std::vector<std::string> prefix;
        std::string address = "127.0.0.1";
    };
    // Before the programs start; everything is on loopback unless placed.
    void PlaceLobby(Placement at) { lobbyAt_ = std::move(at); }
    void PlaceServer(int32_t roomId, Placement at) { servers_[roomId].at = std::move(at); }
    void PlaceHalls(Placement at) { hallsAt_ = std::move(at); }
    // Before the server starts: the address it gives the lobby for its clients, in place of
    // the one it listens on.
    void AnnounceServerAt(int32_t roomId, std::string host) {
        servers_[roomId].publicHost = std::move(host);
    }

    // The lobby's accounts go to this target (a PostgreSQL URL) in place of a file in Dir().
    void SetLobbyDatabase(const std::string& target) { lobbyDatabase_ = target; }
    bool StartLobby(std::string* error);
    // The lobby again on its old port and with its old certificate (after StopLobby).
    bool StartLobbyAgain(std::string* error);
    // A second lobby on the same accounts (set LeaseSeconds and a PostgreSQL database first),
    // with a certificate of its own, standing by; started after StartLobby and before the
    // servers and halls, which are then given both. On the first lobby's address it gets a
    // port of its own, elsewhere the same.
    bool StartStandbyLobby(Placement at, std::string* error);
    // Whether the second lobby has taken over: it listens.
    bool StandbyServes();
    std::string StandbyOutput() const;
    std::string LobbyOutput() const;
    int StandbyPort() const { return standbyPort_; }
    const std::string& StandbyFingerprint() const { return standbyFingerprint_; }
    platform::CProcess& StandbyLobby() { return standby_; }
    // SIGKILL and reap the first lobby: it gives back nothing it held.
    void KillLobby();
    struct ServerPlan {
        int32_t roomId = 1;
        std::string roomName = "测试房间";
        int tables = 2;
        std::map<std::string, std::string> settings;  // more keys of section SERVER
    };
    // A server for the plan's room; started again for a room it gets a new port.
    bool StartServer(const ServerPlan& plan, std::string* error);
    bool StartServer(std::string* error, int tables = 2) {
        return StartServer({1, "测试房间", tables, {}}, error);
    }
    // A key of the lobby's settings, before it starts.
    void SetLobbySetting(const std::string& key, const std::string& value) {
        lobbySettings_[key] = value;
    }
    // A key of section LOBBY for every server started after (its link to the lobby).
    void SetServerLobbySetting(const std::string& key, const std::string& value) {
        serverLobbySettings_[key] = value;
    }
    // The store every server opens (before they start): an SQLite file of the folder unless set.
    void UseDatabase(const std::string& target) { database_ = target; }
    // SIGTERM and wait; the exit status (-1: killed).
    int StopLobby();
    int StopServer(int32_t roomId = 1);
    // SIGKILL and reap: the server ends nothing it was doing.
    void KillServer(int32_t roomId);

    struct Hall {
        std::string account;
        std::string dir;  // its own data folder
        platform::CProcess process;
        std::string Output() const;  // what it wrote so far (unless KELT_TEST_HALL_OUTPUT)
        int32_t UserId() const;      // once logged in, from its output; else 0
        // The log of a kelt-bot this hall ran (its user's or a computer player's).
        std::string BotLog(int32_t userId) const;
    };
    // Starts kelt-hall --lobby for the account (registered on first use) with kelt-bot as
    // the user's client and the given seat options ("--chair", "2", "--watch", "--bots", ...).
    // More environment for the halls started after (and so for their clients).
    void SetHallEnvironment(std::vector<std::string> environment) {
        hallEnvironment_ = std::move(environment);
    }
    Hall& StartHall(const std::string& account, const std::vector<std::string>& seatArgs,
                    const std::string& fingerprint = "");

    int LobbyPort() const { return lobbyPort_; }
    int ServerPort(int32_t roomId = 1) const;
    // What the room's server wrote so far.
    std::string ServerOutput(int32_t roomId) const;
    const std::string& Fingerprint() const { return fingerprint_; }
    const std::string& Database() const { return database_; }
    const std::string& Dir() const { return dir_; }
    platform::CProcess& Lobby() { return lobby_; }
    static std::string BinDir();

private:
    bool StartListening(platform::CProcess& process, const Placement& at,
                        const std::string& program, const std::string& settings,
                        const char* section, int* port, bool samePort, std::string* error);
    static bool Launch(platform::CProcess& process, const Placement& at, const std::string& program,
                       const std::vector<std::string>& args,
                       const platform::ProcessOptions& options, std::string* error);
    static int Stop(platform::CProcess& process);
    void WriteLobbySettings(const std::string& settings) const;

    kelt::test::TempFolder folder_;
    std::string dir_ = folder_.Dir();
    std::string database_ = dir_ + "users.db";
    std::string lobbyDatabase_;
    std::string fingerprint_;
    int lobbyPort_ = 0;
    platform::CProcess lobby_;
    Placement lobbyAt_;
    platform::CProcess standby_;
    Placement standbyAt_;
    int standbyPort_ = 0;  // 0: no standby lobby
    std::string standbyFingerprint_;
    Placement hallsAt_;
    struct Server {
        platform::CProcess process;
        int port = 0;
        Placement at;
        std::string publicHost;
    };
    std::map<int32_t, Server> servers_;  // by room
    std::map<std::string, std::string> serverLobbySettings_;
    std::map<std::string, std::string> lobbySettings_;
    std::vector<std::unique_ptr<Hall>> halls_;
    std::vector<std::string> hallEnvironment_;
};

}  // namespace kelt::lobby::testing
