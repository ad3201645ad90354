#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/cards.h"
#include "strategy/deal_view.h"

namespace kelt::strategy {

// The strength of a computer player, weakest first.
enum class Level { Basic, Medium, Strong };

// "初级", "中级", "高级".
const char* LevelName(Level level);
// Reads "basic"/"medium"/"strong" or the level's own name; false for anything else.
bool ParseLevel(const std::string& text, Level& level);
// The word ParseLevel reads back ("basic", "medium", "strong").
const char* LevelWord(Level level);

struct Decision {
    bool pass = false;
    std::vector<rules::CardCode> cards;  // the play, when not passing
    // How hard the choice was, 0 (forced) .. 1 (close call); paces a human-looking delay.
    double difficulty = 0.0;
};

// The search budget of the strongest level. Playouts bound the work (and keep a seeded run
// repeatable); the time limit, when set, stops a search early.
struct SearchBudget {
    int playouts = 4000;
    int maxMillis = 600;  // 0: no time limit
};

struct PlayerOptions {
    std::uint64_t seed = 1;
    SearchBudget budget;
};

// A computer player decides from what its chair has seen.
class IComputerPlayer {
public:
    virtual ~IComputerPlayer() = default;
    virtual Level GetLevel() const = 0;
    // Asked of the black-five holder before the first play: show it (doubling the stakes)?
    virtual bool ShowBlackFive(const DealView& view) = 0;
    // The move of the chair to move (view.self); a leader never passes.
    virtual Decision Choose(const DealView& view) = 0;
};

std::unique_ptr<IComputerPlayer> MakeComputerPlayer(Level level, const PlayerOptions& options);

}  // namespace kelt::strategy
