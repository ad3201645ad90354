#pragma once

#include "strategy/computer_player.h"

namespace kelt::strategy {

// 初级: the table's own automatic play (the whole hand when it is one play; a lead of the
// weakest card; no beating of a play of the side known to be one's own; else the first
// beating play of the table's search) and the black-five count rule.
class CBasicPlayer : public IComputerPlayer {
public:
    Level GetLevel() const override { return Level::Basic; }
    bool ShowBlackFive(const DealView& view) override;
    Decision Choose(const DealView& view) override;
};

// The count rule: each 5 three points, each 3 two, each 2 one, three for every rank held four
// times; shown from 8 points.
int BlackFiveCount(const std::vector<rules::CardCode>& hand);
bool ShowByCount(const std::vector<rules::CardCode>& hand);

}  // namespace kelt::strategy
