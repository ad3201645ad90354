#pragma once

#include <random>
#include <vector>

#include "strategy/computer_player.h"
#include "strategy/deal_state.h"

namespace kelt::strategy {

// 高级: determinised Monte Carlo search. Each candidate move is tried in many deals that agree
// with what the chair has seen (world_sampler.h) and played out to the settlement by the medium
// rule for every chair; the move with the best mean result for the own chair is chosen. The
// same sampled deals serve every candidate, so that the comparison is fair. The black five is
// shown when the playouts say the own side comes out ahead by a margin: showing doubles it.
class CStrongPlayer : public IComputerPlayer {
public:
    explicit CStrongPlayer(const PlayerOptions& options);

    Level GetLevel() const override { return Level::Strong; }
    bool ShowBlackFive(const DealView& view) override;
    Decision Choose(const DealView& view) override;

    // The mean units of the own chair per candidate of the last search (for tests and logs).
    struct Estimate {
        int move = kPass;
        double meanUnits = 0.0;
        int playouts = 0;
    };
    const std::vector<Estimate>& LastEstimates() const { return estimates_; }

private:
    // Plays the world to its end by the rule; returns the units of `chair`.
    int Playout(CDealState& world, int chair);

    PlayerOptions options_;
    std::mt19937_64 random_;
    std::vector<int> scratch_;
    std::vector<Estimate> estimates_;
};

}  // namespace kelt::strategy
