#pragma once

#include "protocol/records/player_info.h"
#include "shell/widgets/window_message.h"

namespace kelt::shell {

// The player details window as the frame fills it (the window made by
// CreatePlayerDetailsWindow implements it).
class IPlayerDetailsWindow {
public:
    virtual ~IPlayerDetailsWindow() = default;
    virtual void Fill(const protocol::PlayerInfo& record) = 0;
};

// The block of WM_SHOW_PLAYER_CARD: a copy of the player's record.
struct PlayerCardPayload : MessagePayload {
    explicit PlayerCardPayload(const protocol::PlayerInfo& info) : record(info) {}
    protocol::PlayerInfo record;
};

}  // namespace kelt::shell
