#pragma once

namespace kelt::protocol {
class PlayerInfo;
}

namespace kelt::shell {

// The player details window as the frame fills it (the window made by
// CreatePlayerDetailsWindow implements it).
class IPlayerDetailsWindow {
public:
    virtual ~IPlayerDetailsWindow() = default;
    virtual void Fill(const protocol::PlayerInfo& record) = 0;
};

}  // namespace kelt::shell
