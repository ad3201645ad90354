#pragma once

#include <cstdint>
#include <string>

namespace kelt::standing {

// One user's standing as his room's server keeps it between deals, the lobby carries it and
// the halls show it.
struct UserRecord {
    int32_t user_id = 0;
    std::string name;      // UTF-8
    std::string nickname;  // UTF-8
    int32_t portrait = 0;
    int32_t points = 0;
    int32_t silver = 0;
    int32_t level = 0;
    int32_t wins = 0;
    int32_t losses = 0;
    int32_t draws = 0;
    int32_t experience_seconds = 0;
    int32_t broken = 0;

    bool operator==(const UserRecord&) const = default;
};

}  // namespace kelt::standing
