#pragma once

#include "table/card_slot.h"

namespace kelt::table {

// Why the selected cards cannot be played now; None when they can.
enum class PlayBlock {
    None,
    NoSelection,  // nothing to explain
    NotYourTurn,
    NotPlayPhase,  // the black-five decision is still open
    NotAPattern,
    NotHigher,
};

struct PlayCheck {
    bool ownTurn = false;
    bool playPhase = false;
    bool leading = false;
    CardList selection{};
    CardList lastPlay{};
};

PlayBlock CheckPlay(const PlayCheck& check);

// A short reason for the player (UTF-8); empty for None and NoSelection.
const char* PlayBlockText(PlayBlock block);

}  // namespace kelt::table
