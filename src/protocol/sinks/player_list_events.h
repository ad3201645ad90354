#pragma once

#include <cstdint>

namespace kelt::protocol {

class PlayerInfo;
struct GameResultNote;
struct ScoresNote;

// The player list as the session sees it. The roster is updated before each call; rows show
// what the roster holds.
class IPlayerListEvents {
public:
    virtual ~IPlayerListEvents() = default;
    virtual void OnTableEntered() = 0;  // rebuild every row
    virtual void AddPlayerRow(const PlayerInfo& record) = 0;
    // Removes the user's row and forgets his look-cards permission (the session clears the
    // roster record afterwards).
    virtual void RemovePlayerRow(std::int32_t userId) = 0;
    virtual void UpdateFromResult(const GameResultNote& result) = 0;
    virtual void UpdateFromScores(const ScoresNote& scores) = 0;
    virtual void RefillPlayers() = 0;
    // A watcher asks to look at the own cards (already filtered by setting and unwelcome flag).
    virtual void AskLookCards(std::int32_t watcherUserId) = 0;
};

}  // namespace kelt::protocol
