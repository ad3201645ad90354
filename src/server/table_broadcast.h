#pragma once

#include <cstdint>
#include <vector>

#include "server/table_shared_state.h"

namespace kelt::server {

// One notification to everyone at the table (watchers too) or to its players only, each
// connection but `except`; encoded once for each key among the receivers.
void SendToTable(const TableSharedState& table, int32_t id, const std::vector<uint8_t>& data,
                 const CClientConnection* except = nullptr);
void SendToPlayers(const TableSharedState& table, int32_t id, const std::vector<uint8_t>& data,
                   const CClientConnection* except = nullptr);

}  // namespace kelt::server
