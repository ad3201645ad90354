#pragma once

#include <array>
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby/account_names.h"
#include "lobby/account_store.h"
#include "lobby/lobby_config.h"
#include "lobby/login_throttle.h"
#include "lobby/operator_log.h"
#include "lobby/password_hasher.h"
#include "lobby/prefix_budget.h"
#include "lobby/wire/handshake_pool.h"
#include "lobby/wire/ticket_keys.h"
#include "lobby/wire/wire_connection.h"
#include "platform/status.h"

namespace kelt::lobby {

// The lobby: one TLS port for halls and game servers. Halls register and log in, see the
// rooms, sit, watch and stand up; servers announce their rooms and take the seat tickets the
// lobby places with them. All state lives on the one network thread of the given io_context;
// TLS handshakes and password hashing run beside it.
class CLobbyService {
public:
    CLobbyService(asio::io_context& io, LobbyConfig config);
    ~CLobbyService();
    CLobbyService(const CLobbyService&) = delete;
    CLobbyService& operator=(const CLobbyService&) = delete;

    platform::Status Start();
    void Stop();
    // Before Start: asked before each message and connection; once it says no, the lobby
    // answers nothing more (a standby lobby that lost its lease, until its owner stops it).
    void SetMayServe(std::function<bool()> mayServe) { mayServe_ = std::move(mayServe); }
    uint16_t Port() const { return port_; }
    const std::string& Fingerprint() const { return fingerprint_; }

    // Ids of the computer players the lobby seats: above every account's id.
    static constexpr int32_t kFirstBotUserId = 900000000;
    static int32_t BotUserId(int32_t roomId, int32_t tableNo, int32_t chairNo) {
        return kFirstBotUserId + roomId * 10000 + tableNo * 5 + chairNo;
    }

private:
    using Clock = std::chrono::steady_clock;
    // Descriptors the lobby keeps for itself (its database, log, pollers) beside connections.
    static constexpr long kOwnDescriptors = 64;
    using Connection = wire::CWireConnection;

    struct Peer;
    struct Session;
    struct Occupant {
        int32_t userId = 0;  // 0: empty chair
        std::string name;
        bool bot = false;
        std::string botLevel;     // the computer player's level word, empty when not known
        int32_t ownerUserId = 0;  // who asked for this computer player
        bool placed = false;      // the server holds the ticket
        bool ready = false;       // pressed start for the next deal, as the server says
        // Learnt from a server after a lobby restart and not yet taken back by its user (or,
        // for a computer player, by a hall): freed after SeatKeepSeconds.
        bool orphan = false;
        Clock::time_point orphanSince{};
        int32_t watchedChair = 0;
        std::string secret;  // the seat secret: the server and this occupant's hall only
        wire::SeatHolder standing;
    };
    struct Table {
        std::array<Occupant, 5> chairs;
        std::vector<Occupant> watchers;
        bool playing = false;
    };
    struct Room {
        wire::ServerHello hello;
        uint64_t peerId = 0;
        std::vector<Table> tables;
    };
    struct Seat {
        bool taken = false;
        int32_t roomId = 0;
        int32_t tableNo = 0;
        int32_t chairNo = 0;
        bool watcher = false;
    };
    struct Session {
        int32_t userId = 0;
        std::string name;
        std::string token;
        uint64_t peerId = 0;  // 0 while the hall is away
        Clock::time_point awaySince{};
        Clock::time_point idleSince{};  // neither seated nor watching since
        Seat seat;
        int pendingBots = 0;
    };
    struct Peer {
        std::shared_ptr<Connection> conn;
        enum class Kind { kNew, kHall, kServer } kind = Kind::kNew;
        int32_t userId = 0;  // a hall's session
        int32_t roomId = 0;  // a server's room
        Clock::time_point since{};
        bool busy = false;   // an account request is being hashed
        std::string prefix;  // of its address, for the per-prefix connection cap
    };
    struct PendingTicket {
        int32_t roomId = 0;
        int32_t userId = 0;
        std::string secret;        // tells this ticket from a later one of the same user
        uint32_t hallRequest = 0;  // the sit-down it answers, for a refusal
    };

    void Accept();
    // A handshake done on the pool (or failed): the connection becomes a peer.
    void OnHandshaken(const std::string& prefix, std::optional<Connection::Established> e);
    void DropPrefixCount(const std::string& prefix);
    void OnMessage(uint64_t peerId, wire::Envelope&& e);
    void OnClosed(uint64_t peerId);
    void Tick();
    void Send(uint64_t peerId, const wire::Envelope& e);
    void Reply(uint64_t peerId, uint32_t requestId, int code, const std::string& text);
    Peer* FindPeer(uint64_t peerId);

    // Accounts (lobby_accounts.cpp).
    void OnRegister(uint64_t peerId, uint32_t requestId, const wire::Register& m);
    // True when the registration was answered with a refusal before any lookup or hash.
    // *name gets the name as it is kept.
    bool RefuseRegistration(uint64_t peerId, uint32_t requestId, const wire::Register& m,
                            CheckedName* name);
    // A new device token for the account, kept (as its hash) in the store; empty when the
    // store cannot keep it.
    std::string NewDeviceToken(const Account& account);
    void OnLogin(uint64_t peerId, uint32_t requestId, const wire::Login& m);
    void OnResume(uint64_t peerId, uint32_t requestId, const wire::Resume& m);
    void OnChangePassword(uint64_t peerId, uint32_t requestId, const wire::ChangePassword& m);
    void OnLogout(uint64_t peerId, uint32_t requestId);
    struct SessionStart {
        std::string deviceToken;   // a new one for this device, sent with the Session
        std::string resumedToken;  // the session's own token, taken up again
        bool restored = false;     // taken up from the store after a restart
    };
    void BeginSession(uint64_t peerId, uint32_t requestId, int32_t userId, const std::string& name,
                      const SessionStart& start);
    void EndIdleSessions(Clock::time_point now);
    void EndSession(int32_t userId);

    // Rooms and seats (lobby_rooms.cpp).
    void OnServerHello(uint64_t peerId, const wire::ServerHello& m);
    // The ticket this room's server answered, no longer pending.
    std::optional<PendingTicket> TakeAnsweredTicket(uint64_t peerId, uint32_t requestId);
    void OnStanding(uint64_t peerId, uint32_t requestId, const wire::Standing& m);
    // The server could not store the ticket: the seat is free again and its hall is told.
    void OnTicketRefused(uint64_t peerId, uint32_t requestId);
    void OnTableState(uint64_t peerId, const wire::TableState& m);
    void OnTicketGone(uint64_t peerId, const wire::TicketGone& m);
    void OnHeldTicket(uint64_t peerId, const wire::HeldTicket& m);
    void OnSeatsMoved(uint64_t peerId, const wire::SeatsMoved& m);
    // The user's seat learnt from a server, now his session's again.
    bool ClaimHeldSeat(Session& s);
    void FreeOrphans(Clock::time_point now);
    void FreeOccupant(Room& room, int32_t tableNo, int32_t userId);
    void OnListRooms(uint64_t peerId, uint32_t requestId);
    void OnListTables(uint64_t peerId, uint32_t requestId, int32_t roomId);
    void OnSit(uint64_t peerId, uint32_t requestId, Session& s, int32_t roomId, int32_t tableNo,
               int32_t chairNo, bool watcher);
    void OnFillWithBots(uint64_t peerId, uint32_t requestId, Session& s,
                        const wire::FillWithBots& request);
    void StandUp(Session& s);
    void RemoveBotsOf(Room& room, int32_t tableNo, int32_t ownerUserId);
    void SendStartBots(Session& owner, Room& room, int32_t tableNo);
    void DropRoom(int32_t roomId);
    // The ticket's request, awaiting the server's answer.
    PendingTicket& PlaceTicket(Room& room, const Occupant& o, int32_t tableNo, int32_t chairNo,
                               bool watcher);
    void SendRoster(Room& room, int32_t tableNo);
    Occupant* FindOccupant(Room& room, int32_t tableNo, int32_t userId);

    asio::io_context& io_;
    LobbyConfig config_;
    wire::CTicketKeys ticketKeys_;  // before tls_, whose handshakes use them
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;  // after a failed accept
    asio::steady_timer tick_;
    CAccountStore accounts_;
    CLoginThrottle throttle_;
    CPrefixBudget registrations_;
    CPasswordHasher hasher_;
    COperatorLog log_;
    std::map<std::string, int> connectionsPerPrefix_;  // peers and handshakes
    int handshaking_ = 0;
    std::unique_ptr<wire::CHandshakePool> handshakes_;
    size_t peersAtLastTrim_ = 0;
    std::string dummyHash_;  // verified against for unknown names, so they take as long
    std::vector<uint8_t> serverSecret_;
    std::string fingerprint_;
    uint16_t port_ = 0;
    uint64_t nextPeerId_ = 1;
    uint32_t nextTicketRequest_ = 1;
    std::map<uint64_t, Peer> peers_;
    std::map<int32_t, Session> sessions_;  // by user id
    std::map<std::string, int32_t> tokens_;
    std::map<int32_t, Room> rooms_;
    std::map<uint32_t, PendingTicket> pendingTickets_;
    bool stopped_ = false;
    std::function<bool()> mayServe_;
};

}  // namespace kelt::lobby
