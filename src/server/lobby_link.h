#pragma once

#include <asio.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby/wire/lobby_dialer.h"
#include "server/server_config.h"
#include "server/table_listener.h"
#include "server/user_store.h"

namespace kelt::server {

class CGameServer;

// How a server finds its lobby: section "LOBBY" of the server's settings file. Without a
// host the server runs on its own (seat tickets from a local hall only).
struct LobbyLinkConfig {
    // "Host", "Port", "Fingerprint": the lobby and its certificate's SHA-256. Several lobbies
    // (one serving, the others standing by) are listed in Host and Fingerprint separated by
    // commas, in the same order, each host with its own ":PORT" where it is not Port.
    std::string host;
    int port = 21300;
    std::string fingerprint;
    std::vector<lobby::wire::LobbyAddress> alternates;  // the lobbies after the first
    std::string secretHex;                              // "Secret": the lobby's ServerSecret
    std::string publicHost;             // "PublicHost": the address the halls' clients use
    std::string roomName = "五人黑五";  // "RoomName"
    std::string areaName;               // "AreaName": none lets the halls name the lobby
    int reconnectMs = 1000;             // "ReconnectMs"
    // "KeepIdleSeconds", "KeepIntervalSeconds", "KeepCount": a lobby gone from the network
    // without closing is dialled again after idle + interval * count seconds of silence.
    lobby::wire::Keepalive keepalive;
};

// Reads section "LOBBY": none when the section has no host, a failure when it is there but
// unusable (a secret or fingerprint that is no hex).
platform::Result<std::optional<LobbyLinkConfig>> LoadLobbyLinkConfig(const std::string& path);

// The server's connection out to its lobby: announces the room (with the server secret) and
// the tickets it holds, places the seat tickets the lobby sends into the user store (answering
// each with the user's standing), and tells the lobby the tables' ready marks and deals and
// the tickets a table ended itself. A lost lobby is dialled again; the deals at the tables go
// on meanwhile. Runs on the thread of the given io_context; the tables' reports are posted there.
class CLobbyLink : public ITableListener {
public:
    CLobbyLink(asio::io_context& io, CGameServer& server, LobbyLinkConfig config,
               CUserStore& store);
    ~CLobbyLink() override;
    CLobbyLink(const CLobbyLink&) = delete;
    CLobbyLink& operator=(const CLobbyLink&) = delete;

    void Start();
    void Stop();

    void OnTableState(const TableState& state) override;
    void OnTicketEnded(int32_t userId) override;
    void OnSeatsMoved(const std::vector<SeatMove>& moves) override;

private:
    void Dial();
    void Send(const lobby::wire::Envelope& e);
    void SendHeldTickets();
    void OnReady();
    void OnMessage(lobby::wire::Envelope&& e);
    void OnClosed(const std::string& why);

    asio::io_context& io_;
    CGameServer& gameServer_;
    const ServerConfig& server_;
    uint16_t serverPort_;
    LobbyLinkConfig config_;
    CUserStore& store_;
    lobby::wire::CLobbyDialer dialer_;
    asio::steady_timer retry_;
    std::string lastError_;
    bool stopped_ = false;
    // Reports posted from the tables' threads check that the link is still there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelt::server
