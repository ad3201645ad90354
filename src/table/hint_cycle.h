#pragma once

#include <cstdint>
#include <vector>

#include "table/card_slot.h"

namespace kelt::table {

// Every play the hand could make now: when following, the plays that beat `lastPlay`; when
// leading, every valid pattern. Plays of the same ranks count once (one without the black five
// where there is a choice). Ordered for a player stepping through them: `first` (the play the
// beating-play search picks) when it is among them, then non-bombs before bombs, by pattern,
// by size and from the weakest up.
std::vector<std::vector<std::int32_t>> PlayableCombinations(const std::vector<std::int32_t>& hand,
                                                            const CardList& lastPlay, bool leading,
                                                            const std::vector<std::int32_t>& first);

// The hint button's walk through those plays. The list is worked out again whenever the hand,
// the play on the table or the lead changes; otherwise each Next() gives the following play,
// round and round.
class CHintCycle {
public:
    // The next play, or an empty list when the hand has none.
    std::vector<std::int32_t> Next(const std::vector<std::int32_t>& hand, const CardList& lastPlay,
                                   bool leading, const std::vector<std::int32_t>& first);
    // Whether the hand has any play for this table.
    bool Any(const std::vector<std::int32_t>& hand, const CardList& lastPlay, bool leading,
             const std::vector<std::int32_t>& first);
    void Reset() { valid_ = false; }

private:
    void Refresh(const std::vector<std::int32_t>& hand, const CardList& lastPlay, bool leading,
                 const std::vector<std::int32_t>& first);

    bool valid_ = false;
    std::vector<std::int32_t> hand_;
    CardList lastPlay_{};
    bool leading_ = false;
    std::vector<std::vector<std::int32_t>> plays_;
    std::size_t next_ = 0;
};

}  // namespace kelt::table
