#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_codec.h"
#include "net/tls/tls_context.h"
#include "platform/status.h"
#include "platform/unique_fd.h"
#include "server/game_table.h"
#include "server/seat_book.h"
#include "server/send_trace.h"
#include "server/server_config.h"
#include "server/table_host.h"
#include "server/table_listener.h"
#include "server/user_store.h"

namespace kelt::server {

class CClientConnection;
struct ConnectionKey;

// The game server: one room of many tables on one port. The given io_context accepts and
// greets; the tables are spread over a few threads, each with its own io_context, and a
// connection moves to its table's thread when it enters. Each connection reads and writes
// on its own, so one slow or broken client never holds up the others.
class CGameServer final : public ITableHost {
public:
    CGameServer(asio::io_context& io, ServerConfig config, CUserStore& store);
    ~CGameServer();
    CGameServer(const CGameServer&) = delete;
    CGameServer& operator=(const CGameServer&) = delete;

    platform::Status Listen();
    uint16_t Port() const { return port_; }
    // Stops accepting, closes every connection, cancels the tables' timers and ends the
    // table threads. Called on the thread of the given io_context.
    void Stop();

    const ServerConfig& Config() const override { return config_; }
    // The players' TLS (null when the room speaks plain frames only) and the fingerprint of
    // its certificate, which the lobby hands to the halls (empty without TLS).
    SSL_CTX* RoomTls() const { return roomTls_.get(); }
    const std::string& CertificateSha256() const { return certificateSha256_; }
    // The key of a connection, from its first encoded message; false: none of ours opens it.
    bool FindConnectionKey(const uint8_t* encoded, size_t size, ConnectionKey* key);
    CUserStore& Store() override { return store_; }
    // The room's seats, in memory; the store keeps a copy for a restart.
    CSeatBook& Seats() override { return seats_; }
    asio::io_context& Io() { return io_; }
    TableCounters& Counters() override { return counters_; }
    const CSendTrace& Trace() const { return trace_; }
    uint64_t NextSeed() override {
        std::lock_guard<std::mutex> hold(seedLock_);
        return seeds_();
    }

    int32_t TableCount() const { return static_cast<int32_t>(tables_.size()); }
    // A random-seat room: five of the players ready at any idle table, drawn at random, begin
    // a deal together at one table. Runs on the tables' one thread.
    void SeatReadyPlayers() override;
    std::size_t ConnectionCount();
    // Runs fn on the thread of table (-1: of every table), later.
    void ForTables(int32_t table, const std::function<void(CGameTable&)>& fn);

    // Who hears the tables' states and ended tickets (nullptr: nobody); any thread.
    void SetTableListener(ITableListener* listener);
    // Every table tells its state again, later, on its own thread.
    void ReportTableStates();
    // From the tables.
    void ReportTableState(const TableState& state) override;
    void ReportTicketEnded(int32_t userId) override;
    void ReportSeatsMoved(const std::vector<SeatMove>& moves) override;

    // From the connections.
    void OnMessage(CClientConnection& conn, const net::MessageOrigin& origin,
                   const net::MessageRecord& record);
    void OnDisconnect(CClientConnection& conn);
    // The connection has shown a key of the room: it leaves the unauthenticated budget.
    void OnKeyShown(int32_t connectionId);

private:
    void Accept();
    // Out of descriptors: gives the spare one up to take a waiting peer off the queue and
    // close it, and waits before accepting again, so the loop neither spins nor stalls.
    void ShedOnePeer();
    platform::Status SetUpTls();
    // Whether a peer of the address gets a slot; *shed: an unauthenticated connection that
    // gives its slot up for it.
    bool Admit(const asio::ip::address& address, int32_t id,
               std::shared_ptr<CClientConnection>* shed);
    int32_t OnEnter(CClientConnection& conn, const net::MessageRecord& record,
                    std::vector<uint8_t>* reply);
    bool SenderMatches(const CClientConnection& conn, const net::MessageRecord& record) const;

    struct Shard {
        asio::io_context io{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
        std::thread thread;
    };
    asio::io_context& TableIo(int32_t table);
    std::shared_ptr<CClientConnection> FindConnection(int32_t id);

    asio::io_context& io_;
    std::vector<std::unique_ptr<Shard>> shards_;  // first: destroyed after what runs on them
    ServerConfig config_;
    std::shared_ptr<const net::CNxlCodec> sharedCodec_;  // open seating only
    CUserStore& store_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    int32_t nextConnectionId_ = 1;
    std::mutex connectionsLock_;
    std::map<int32_t, std::shared_ptr<CClientConnection>> connections_;
    // Slots by address prefix (IPv4 /24, IPv6 /64), and the connections that have shown no
    // key yet, oldest (lowest id) first, in all and by prefix; under connectionsLock_.
    std::map<std::string, int> perPrefix_;
    std::map<int32_t, std::string> prefixOf_;
    std::set<int32_t> unauthenticated_;
    std::map<std::string, std::set<int32_t>> unauthenticatedIn_;
    void ForgetUnauthenticated(int32_t id);  // under connectionsLock_
    asio::steady_timer acceptPause_;
    platform::CUniqueFd spareDescriptor_;  // given up to shed a peer when descriptors run out
    bool loggedShortOfDescriptors_ = false;
    std::vector<std::unique_ptr<CGameTable>> tables_;
    std::mutex listenerLock_;
    ITableListener* listener_ = nullptr;  // under listenerLock_
    TableCounters counters_;
    std::mutex seedLock_;
    std::mt19937_64 seeds_;
    CSeatBook seats_;
    bool stopped_ = false;
    CSendTrace trace_;
    net::tls::SslContextPtr roomTls_;
    std::string certificateSha256_;
};

}  // namespace kelt::server
