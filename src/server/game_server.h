#pragma once

#include <asio.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_codec.h"
#include "server/game_table.h"
#include "server/server_config.h"
#include "server/user_store.h"

namespace kelt::server {

class CClientConnection;

// The game server: one room of many tables on one port, all on one asio io_context. Each
// connection reads and writes on its own, so one slow or broken client never holds up the
// others.
class CGameServer {
public:
    CGameServer(asio::io_context& io, ServerConfig config, CUserStore& store);
    ~CGameServer();
    CGameServer(const CGameServer&) = delete;
    CGameServer& operator=(const CGameServer&) = delete;

    bool Listen(std::string* error);
    uint16_t Port() const { return port_; }
    // Stops accepting, closes every connection and cancels the tables' timers.
    void Stop();

    const ServerConfig& Config() const { return config_; }
    const net::CNxlCodec& Codec() const { return codec_; }
    CUserStore& Store() { return store_; }
    asio::io_context& Io() { return io_; }
    TableCounters& Counters() { return counters_; }
    size_t ConnectionCount() const { return connections_.size(); }
    uint64_t NextSeed() { return seeds_(); }

    // From the connections.
    void OnMessage(CClientConnection& conn, const net::MessageOrigin& origin,
                   const net::MessageRecord& record);
    void OnDisconnect(CClientConnection& conn);

private:
    void Accept();
    int32_t OnEnter(CClientConnection& conn, const net::MessageRecord& record,
                    std::vector<uint8_t>* reply);
    bool SenderMatches(const CClientConnection& conn, const net::MessageRecord& record) const;

    asio::io_context& io_;
    ServerConfig config_;
    net::CNxlCodec codec_;
    CUserStore& store_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    int32_t nextConnectionId_ = 1;
    std::map<int32_t, std::shared_ptr<CClientConnection>> connections_;
    std::vector<std::unique_ptr<CGameTable>> tables_;
    TableCounters counters_;
    std::mt19937_64 seeds_;
    bool stopped_ = false;
};

}  // namespace kelt::server
