#pragma once

#include <cstdint>
#include <vector>

#include "net/message_record.h"
#include "server/table_shared_state.h"

namespace kelt::server {

class CClientConnection;
class ITableHost;
class CTableMachine;
struct ServerConfig;

// A table's requests: each decoded and checked against the sender's seat, answered from the
// shared state or handed to the state machine as one of its moves.
class CTableRequests {
public:
    CTableRequests(ITableHost& server, TableSharedState& table, CTableMachine& machine);
    CTableRequests(const CTableRequests&) = delete;
    CTableRequests& operator=(const CTableRequests&) = delete;

    // One request of an entered connection whose seat address has been checked.
    // Returns the result code to reply with (0: no reply) and fills reply.
    int32_t Handle(CClientConnection& conn, const net::MessageRecord& request,
                   std::vector<uint8_t>* reply);

private:
    int32_t OnStartGame(CClientConnection& conn);
    int32_t OnPlayCards(CClientConnection& conn, const net::MessageRecord& request,
                        std::vector<uint8_t>* reply);
    int32_t OnPass(CClientConnection& conn, const net::MessageRecord& request,
                   std::vector<uint8_t>* reply);
    // A play or pass the round took: the mover's reply names who is next, and the table moves on.
    int32_t TurnTaken(CClientConnection& conn, const rules::TurnResult& result,
                      std::vector<uint8_t>* reply);
    int32_t OnLeave(CClientConnection& conn, const net::MessageRecord& request, bool ask,
                    std::vector<uint8_t>* reply);
    int32_t OnShowBlackFive(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAutoPlay(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAskExit(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAnswerExit(CClientConnection& conn, const net::MessageRecord& request);
    int32_t OnAskLookCards(CClientConnection& conn);
    int32_t OnAnswerLookCards(CClientConnection& conn, const net::MessageRecord& request);

    ITableHost& server_;
    const ServerConfig& config_;
    TableSharedState& state_;
    CTableMachine& machine_;
};

}  // namespace kelt::server
