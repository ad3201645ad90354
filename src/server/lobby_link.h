#pragma once

#include <asio.hpp>
#include <memory>
#include <string>
#include <vector>

#include "lobby/wire/lobby_dialer.h"
#include "server/server_config.h"
#include "server/user_store.h"

namespace kelt::server {

// How a server finds its lobby: section "LOBBY" of the server's settings file. Without a
// host the server runs on its own (seat tickets from a local hall only).
struct LobbyLinkConfig {
    std::string host;                   // "Host"
    int port = 21300;                   // "Port"
    std::string fingerprint;            // "Fingerprint": the lobby certificate's SHA-256
    std::string secretHex;              // "Secret": the lobby's ServerSecret
    std::string publicHost;             // "PublicHost": the address the halls' clients use
    std::string roomName = "五人黑五";  // "RoomName"
    int reconnectMs = 1000;             // "ReconnectMs"
};

// Reads section "LOBBY"; *enabled false when the section has no host. False on a section
// that is there but unusable (a secret or fingerprint that is no hex).
bool LoadLobbyLinkConfig(const std::string& path, LobbyLinkConfig* config, bool* enabled,
                         std::string* error);

// The server's connection out to its lobby: announces the room (with the server secret), and
// places the seat tickets the lobby sends into the user store, answering each with the user's
// standing. A lost lobby is dialled again; the deals at the tables go on meanwhile.
class CLobbyLink {
public:
    CLobbyLink(asio::io_context& io, const ServerConfig& server, uint16_t serverPort,
               LobbyLinkConfig config, CUserStore& store);
    ~CLobbyLink();
    CLobbyLink(const CLobbyLink&) = delete;
    CLobbyLink& operator=(const CLobbyLink&) = delete;

    void Start();
    void Stop();

private:
    void Dial();
    void OnReady();
    void OnMessage(lobby::wire::Envelope&& e);
    void OnClosed(const std::string& why);

    const ServerConfig& server_;
    uint16_t serverPort_;
    LobbyLinkConfig config_;
    CUserStore& store_;
    lobby::wire::CLobbyDialer dialer_;
    asio::steady_timer retry_;
    std::string lastError_;
    bool stopped_ = false;
};

}  // namespace kelt::server
