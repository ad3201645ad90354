#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hall/device_tokens.h"
#include "hall/hall_pages.h"
#include "hall/member_restart.h"
#include "hall/server_probe.h"
#include "lobby/wire/lobby_dialer.h"
#include "platform/process.h"
#include "platform/process_stopper.h"
#include "shell/hall_key.h"
#include "shell/hall_link.h"

namespace kelt::hall {

// What a hall on a lobby does for its user.
struct NetHallPlan {
    lobby::wire::LobbyEndpoint lobby;
    std::string account;
    std::string password;        // from a 0600 file; kept in memory to log in again after a
                                 // lobby restart, never written or logged
    bool registerFirst = false;  // make the account (a taken name then logs in)
    std::string invitationCode;  // sent with a registration (a lobby with Registration=invitation)
    int32_t roomId = 1;
    int32_t tableNo = 0;
    int32_t chairNo = 0;
    bool watch = false;         // watch chairNo instead of sitting there
    bool fillWithBots = false;  // computer players for the empty chairs, run by this hall
    int botDelayMs = -1;
    std::string botLevel;       // of the computer players it asks for: "basic", "medium", "strong";
                                // empty for the lobby's default
    std::string clientProgram;  // the user's client: kelt-client, or kelt-bot headless
    std::vector<std::string> clientOptions;  // before its launch line
    std::string botProgram;
    int reconnectMs = 1000;
    // Headless: sit at the planned chair at once and end with the user's client. Otherwise a
    // window drives the seating and the hall stays in the lobby between tables.
    bool autoSeat = true;
    // The local web pages for the clients (rules, skins, notices); none when webRoot is empty.
    std::string webRoot;
    int httpPort = 0;
    std::string programDir;
    // The local game's hall: its server comes back on the same port and data when it dies, so
    // the hall keeps its table. It waits for the room (and a watched chair) to be there, takes
    // its seat again when the server has gone, starts again the computer players that ended and
    // the user's client that lost its deal, and lets a client that restarts itself come back.
    bool localGame = false;
    // The user's client is a computer player of the local game (the table host at chair 0, the
    // computer watcher): started again whenever it ends, like the computer players; a watcher
    // that came before the deal was ready to be watched tries again, and a seat the server let
    // go is taken again.
    bool restartClient = false;
};

// What a window hears from its hall (all on the thread that calls Step).
class INetHallObserver {
public:
    virtual ~INetHallObserver() = default;
    virtual void OnLoggedIn(const std::string& name, int32_t userId) = 0;
    // The lobby connection was lost (the lobby restarts, or its machine left the network): the
    // hall dials again and keeps its seat and clients meanwhile; OnLoggedIn follows once back.
    virtual void OnLobbyAway(const std::string& why) = 0;
    virtual void OnRooms(const lobby::wire::RoomList& rooms) = 0;
    virtual void OnTables(const lobby::wire::RoomTables& tables) = 0;
    virtual void OnSeated(const lobby::wire::TableRoster& roster) = 0;
    // A later roster of the user's table: someone came or went, a ready mark, a deal.
    virtual void OnTableChanged(const lobby::wire::TableRoster& roster) = 0;
    // The server let the user's seat go (he left inside the game); the hall has ended its
    // clients and is back in the room.
    virtual void OnSeatReleased() = 0;
    // A request the lobby refused (a taken chair, a wrong password); the hall goes on.
    virtual void OnRefused(const std::string& text) = 0;
    // The hall cannot go on (a wrong certificate, the session ended elsewhere).
    virtual void OnEnded(const std::string& text) = 0;
};

// A hall that seats its user through a lobby: logs in over TLS, sits (or watches), writes the
// seat secrets the lobby issued for its clients, starts the user's client (and the computer players
// it asked for) with their launch lines, and delivers the lobby's roster to them over the hall link
// as the local hall does. A lost lobby connection is resumed with the session token; the seat is
// kept meanwhile. Ends when the user's client has ended, or on stop.
class CNetHall : public shell::IHallLinkListener {
public:
    CNetHall(NetHallPlan plan, const shell::HallKey& key);
    ~CNetHall() override;
    CNetHall(const CNetHall&) = delete;
    CNetHall& operator=(const CNetHall&) = delete;

    bool Start(std::string* error);
    // 0 when the user's client ended normally; 3 when the lobby refused (text on stderr).
    int Run(const std::atomic<bool>& stop);

    // For a window: one round of work, waiting at most timeoutMs; false once the hall is done.
    bool Step(int timeoutMs);
    void SetObserver(INetHallObserver* observer) { observer_ = observer; }
    void ListRooms();
    void ListTables(int32_t roomId);
    void Sit(int32_t roomId, int32_t tableNo, int32_t chairNo, bool watch);
    void FillWithBots();
    // The level of the computer players asked for from now on (a word ParseLevel reads).
    void SetBotLevel(std::string level) { botLevel_ = std::move(level); }
    // Ends the clients of this table and gives the seat back.
    void LeaveTable();
    // Starts the user's client again for the seat the lobby still keeps.
    bool Rejoin();
    bool IsSeated() const { return seated_; }
    bool ClientRunning();
    int ClientPid();  // -1 without a running client

    void OnHallClientHello(int clientId, const shell::HallHello& hello) override;
    void OnHallExitReport(int clientId, bool wasPlaying,
                          std::span<const std::uint8_t> report) override;
    void OnHallPostedMessage(int clientId, std::uint32_t message, std::int32_t param1,
                             std::int32_t param2) override;
    void OnHallClientGone(int clientId) override;

private:
    static constexpr int kMemberGraceMs = 3000;  // for a client to end on SIGTERM

    struct Member {
        int32_t userId = 0;
        int32_t chairNo = 0;
        bool watcher = false;
        bool bot = false;
        std::string program;
        platform::CProcess process;
        int clientId = -1;
        bool rosterDelivered = false;      // a roster holding this member's own seat
        std::vector<std::string> options;  // before the launch line
        bool everHello = false;            // it reached the hall link at least once
        bool restartWanted = false;        // the user's client left a deal on a lost connection
        bool seatValid = true;             // its seat file holds the secret the server knows
        // The local game's server went away since this run started: the run cannot play on.
        bool serverLost = false;
        bool askingServer = false;  // its exit report came: did its server go away?
        // A window's client kept while its room's server is away: it waits, and is told
        // (delivery 8) when the seat is back, with the roster after that.
        bool waitsForServer = false;
        bool tellServerBack = false;
        CMemberRestart restart;
    };

    void Dial();
    void OnLobbyReady();
    void OnLobbyMessage(lobby::wire::Envelope&& e);
    void OnLobbyClosed(const std::string& why);
    void LogInLater(const std::string& why);
    void Request(lobby::wire::Envelope e);
    // Asks the lobby to fill the table with computer players. Until they are placed (or the
    // lobby refuses), the clients' rosters wait: a client handed the table without them would
    // never learn their names if they entered the server before it did.
    void AskForBots();
    void DeliverHeldRosters();
    void OnRoster(const lobby::wire::TableRoster& roster);
    void OnSeatReleased(const lobby::wire::SeatReleased& m);
    void StartBots(const lobby::wire::StartBots& bots);
    void SitAgain();
    void OnServerGone();
    // A window's seat went with its room's server: the computer players end, the user's
    // client stays, told to wait for the server.
    void KeepClientForServer();
    // The user chose another seat, or to leave, while his client waited for its server.
    void EndWaitingClient();
    Member* WaitingClient();
    // The room and table where this hall runs computer players, if it does.
    std::optional<std::pair<int32_t, int32_t>> TableOfOwnBots() const;
    // The local game's server has gone and comes back: take the seat again meanwhile.
    void KeepSeatForServer();
    // The seat of the plan (headless): the planned chair, or the watched one.
    void SitAsPlanned();
    void SendSeatRequest(lobby::wire::Envelope e);
    void Supervise();
    void RestartEnded(Member& m, std::chrono::steady_clock::time_point now);
    void WatchUser();
    // The local game's user's client reported that it ended outside a deal: asks its server
    // whether it went away (the lobby's word may come after the report).
    void AskWhyUserLeft(Member& m);
    // The user's client ended or said goodbye: the hall ends (headless) or leaves the table.
    void OnUserLeft();
    // The seat is gone: its clients end, and the hall may sit again.
    void DropSeat();
    bool WriteSecret(int32_t userId, const std::string& secret);
    bool Launch(Member& m);
    // Whether a watcher may go to the server: the player he watches is at the table there.
    bool WatchedPlayerHere(const Member& m) const;
    static bool IsMembersClient(const Member& m, const shell::HallHello& hello);
    // Delivers the roster when it holds the member's seat (the lobby's first one may not yet).
    void DeliverRoster(Member& m);
    // Ends the hall: 3 when the lobby refused, 1 when the table could not go on.
    void Fail(const std::string& text, int exitCode = 3);
    void EndMembers();
    void Shutdown();

    NetHallPlan plan_;
    shell::HallKey key_;
    asio::io_context io_{1};
    lobby::wire::CLobbyDialer dialer_;
    asio::steady_timer retry_;
    asio::steady_timer botsWait_;  // how long the rosters wait for the computer players
    uint32_t botsRequest_ = 0;     // the fill request whose computer players the rosters wait for
    CServerProbe probe_;           // whether the server of a table the window left is still there
    shell::CHallLinkServer link_;
    int32_t hallWindow_ = 0;
    uint32_t nextRequest_ = 1;
    uint32_t standUpRequest_ = 0;
    uint32_t logoutRequest_ = 0;
    std::set<uint32_t> tableListRequests_;  // unanswered
    std::string token_;
    CDeviceTokens devices_;
    int32_t userId_ = 0;
    bool seated_ = false;
    bool botsAsked_ = false;
    std::string botLevel_;
    bool reseat_ = false;      // take the held seat again once logged in anew
    bool refillBots_ = false;  // and the computer players' chairs
    uint32_t reseatRequest_ = 0;
    int reseatTries_ = 0;
    std::optional<lobby::wire::Envelope> pendingSeat_;  // the seat asked for, tried again
    // The table (room, table) whose computer players went with its server: when the lobby
    // gives the user that seat back (the server returned with his ticket), they come back too.
    std::optional<std::pair<int32_t, int32_t>> botsLost_;
    CUserAway userAway_;
    CHallPages pages_;
    // A window's clients of a table it left, ending while the window goes on.
    platform::CProcessStopper leftClients_{std::chrono::milliseconds(kMemberGraceMs)};
    std::string ownSecret_;
    std::set<int32_t> announced_;  // watchers the clients have heard of
    std::optional<lobby::wire::TableRoster> roster_;
    std::vector<std::unique_ptr<Member>> members_;
    bool done_ = false;
    bool userLeft_ = false;
    int exitCode_ = 0;
    bool stopping_ = false;
    INetHallObserver* observer_ = nullptr;
};

}  // namespace kelt::hall
