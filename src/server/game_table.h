#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "net/message_record.h"
#include "server/table_host.h"
#include "server/table_machine.h"
#include "server/table_requests.h"
#include "server/table_shared_state.h"
#include "server/user_record.h"

namespace kelt::server {

class CClientConnection;

// One table of five chairs and its watchers. Its state is shared by three parts: the state
// machine (seating, the ready marks, the running deal with its timers), the request handlers,
// and the settlement into the user store that the machine hands each ended deal to. A table
// and the connections seated at it all run on the table's io_context (one thread).
class CGameTable {
public:
    using Seat = TableSeat;

    CGameTable(ITableHost& server, int32_t tableNo, asio::io_context& io);
    CGameTable(const CGameTable&) = delete;
    CGameTable& operator=(const CGameTable&) = delete;

    // Answers GR_ENTER_GAME for an identity already checked against the seat ticket; fills the
    // reply data (the 260-byte status when a running deal is resumed or watched).
    int32_t Enter(const std::shared_ptr<CClientConnection>& conn, const UserRecord& user,
                  int32_t chair, bool watcher, std::vector<uint8_t>* reply) {
        return machine_.Enter(conn, user, chair, watcher, reply);
    }
    void OnDisconnect(CClientConnection& conn) { machine_.OnDisconnect(conn); }

    // One request of an entered connection whose seat address has been checked.
    // Returns the result code to reply with (0: no reply) and fills reply.
    int32_t Handle(CClientConnection& conn, const net::MessageRecord& request,
                   std::vector<uint8_t>* reply) {
        return requests_.Handle(conn, request, reply);
    }

    // The operator's announcements to everyone at the table, and closing it: no deal starts
    // after the running one, and the players are told so. A server text ends the players'
    // game, so it waits for the end of a running deal: nobody is made to leave in the middle.
    void Announce(int32_t id, const std::vector<uint8_t>& data) { machine_.Announce(id, data); }
    void CloseAfterDeal() { machine_.CloseAfterDeal(); }

    int32_t TableNo() const { return state_.tableNo; }
    bool IsPlaying() const { return state_.round.IsRunning(); }
    void Stop() { machine_.Stop(); }

    // A random-seat room draws the players of each deal from everyone ready at its tables
    // (which then share one thread). A player changes tables only as his next deal starts,
    // with that deal's new seating: until then his client still speaks for the old table.
    bool IsIdle() const { return machine_.IsIdle(); }
    // The chairs whose players pressed start and are connected.
    std::vector<int32_t> ReadyChairs() const { return machine_.ReadyChairs(); }
    // True when no chair outside the given ones is held: taken, or ticketed to a user the hall
    // placed there who has not come in yet.
    bool TakenOnlyAt(const std::vector<int32_t>& chairs) { return machine_.TakenOnlyAt(chairs); }
    bool HasNoPlayers() { return machine_.TakenOnlyAt({}); }
    // Takes a player away (the others are told he left) and seats him in a free chair.
    Seat TakeSeat(int32_t chair) { return machine_.TakeSeat(chair); }
    void PlaceSeat(Seat seat) { machine_.PlaceSeat(std::move(seat)); }
    bool StartIfReady() { return machine_.StartIfReady(); }
    // Tells the server's table listener the ready marks and whether a deal runs, when they
    // changed since the last report (always: in any case).
    void ReportState(bool always = false) { machine_.ReportState(always); }

private:
    TableSharedState state_;
    CTableMachine machine_;
    CTableRequests requests_;
};

}  // namespace kelt::server
