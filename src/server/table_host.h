#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "server/table_listener.h"

namespace kelt::server {

class CSeatBook;
class CUserStore;
struct ServerConfig;

// Figures every table adds to, for the load test and the logs.
struct TableCounters {
    std::atomic<int64_t> dealsStarted{0};
    std::atomic<int64_t> dealsSettled{0};
    std::atomic<int64_t> dealsAborted{0};  // ended by a player forcing his way out
    std::atomic<int64_t> zeroSumViolations{0};
    std::atomic<int64_t> storeFailures{0};
    // Write calls on the players' sockets (send, sendmsg, TLS writes), so that what a deal
    // costs in system calls can be told from the messages queued.
    std::atomic<int64_t> socketWrites{0};
};

// What a table asks of the room it stands in (the game server): its settings, store and seats,
// and where its states, ended tickets and moved players go. Called on the table's thread.
class ITableHost {
public:
    virtual ~ITableHost() = default;
    virtual const ServerConfig& Config() const = 0;
    virtual CUserStore& Store() = 0;
    virtual CSeatBook& Seats() = 0;
    virtual TableCounters& Counters() = 0;
    virtual uint64_t NextSeed() = 0;
    // A random-seat room: five of the players ready at any idle table, drawn at random, begin
    // a deal together at one table. Runs on the tables' one thread.
    virtual void SeatReadyPlayers() = 0;
    virtual void ReportTableState(const TableState& state) = 0;
    virtual void ReportTicketEnded(int32_t userId) = 0;
    virtual void ReportSeatsMoved(const std::vector<SeatMove>& moves) = 0;
};

}  // namespace kelt::server
