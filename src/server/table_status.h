#pragma once

#include <cstdint>
#include <vector>

#include "protocol/records/player_info.h"
#include "server/table_shared_state.h"
#include "server/user_record.h"

namespace kelt::server {

struct ServerConfig;

// A user as the clients list him at a chair.
protocol::NetPlayerInfo PlayerEntry(const UserRecord& user, int32_t table, int32_t chair);

// The 260-byte status a client gets when it enters a running deal again or watches one.
std::vector<uint8_t> StatusBlock(const TableSharedState& state, const ServerConfig& config,
                                 int32_t chair, bool watcher);
// The values of GN_GAME_START for one receiver: a watcher sees the hand only when let.
std::vector<int32_t> GameStartValues(const TableSharedState& state, const ServerConfig& config,
                                     int32_t chair, bool watcher, int32_t viewerId);

}  // namespace kelt::server
