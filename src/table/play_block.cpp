/*
 * Reports the first obstacle to playing a selection and gives its player text; the order of the
 * checks decides which reason shows when several apply.
 */
#include "table/play_block.h"

#include "table/play_rules.h"

namespace kelt::table {

PlayBlock CheckPlay(const PlayCheck& check) {
    if (CardCount(check.selection) == 0)
        return PlayBlock::NoSelection;
    if (!check.ownTurn)
        return PlayBlock::NotYourTurn;
    if (!check.playPhase)
        return PlayBlock::NotPlayPhase;
    if (ClassifyCards(check.selection) == 0)
        return PlayBlock::NotAPattern;
    // The leader has nothing to beat, so lastPlay is ignored then; for a follower 0, -1 and -2 all
    // block.
    if (!check.leading && CompareCardLists(check.selection, check.lastPlay) <= 0)
        return PlayBlock::NotHigher;
    return PlayBlock::None;
}

const char* PlayBlockText(PlayBlock block) {
    switch (block) {
        case PlayBlock::NotYourTurn:
            return "还没轮到你出牌";
        case PlayBlock::NotPlayPhase:
            return "等待亮黑五，稍候出牌";
        case PlayBlock::NotAPattern:
            return "所选的牌不成牌型";
        case PlayBlock::NotHigher:
            return "管不上桌面的牌";
        default:
            return "";
    }
}

}  // namespace kelt::table
