#pragma once

#include <vector>

#include "strategy/computer_player.h"
#include "strategy/play_catalog.h"

namespace kelt::strategy {

// What the medium rule looks at for one move.
struct MoveSituation {
    RankCounts hand{};
    int handCards = 0;
    bool leading = true;
    int tableShape = -1;
    int tableRelation = 0;  // the owner of the table play: +1 own side, -1 the other, 0 unknown
    int tableOwnerLeft = 99;
    int fewestFoeCards = 99;  // the fewest cards any chair known to be on the other side holds
};

// 中级's rule, also the play of every chair in the strong level's playouts: go out when one
// play empties the hand; lead the play that sheds the most weak cards without breaking up
// pairs, triples or bombs; let the own side's plays stand; beat the other side cheaply, with
// bombs and triples only when that side is close to going out. Returns a shape or kPass;
// `moves` is scratch space.
int ChooseByRule(const MoveSituation& s, std::vector<int>& moves);

// Scores of one move under that rule (higher is better), for ordering the search's candidates.
int RuleScore(const MoveSituation& s, int shape);

MoveSituation SituationOf(const DealView& view);

class CMediumPlayer : public IComputerPlayer {
public:
    Level GetLevel() const override { return Level::Medium; }
    bool ShowBlackFive(const DealView& view) override;
    Decision Choose(const DealView& view) override;

private:
    std::vector<int> moves_;
};

}  // namespace kelt::strategy
