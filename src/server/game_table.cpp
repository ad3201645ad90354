/*
 * Builds the shared state first; the machine and the requests then take it.
 */
#include "server/game_table.h"

namespace kelt::server {

CGameTable::CGameTable(ITableHost& server, int32_t tableNo, asio::io_context& io)
    : state_(tableNo), machine_(server, state_, io), requests_(server, state_, machine_) {}

}  // namespace kelt::server
