/*
 * Turns table events into one line of speech. A handled event rewrites the last action or the
 * turn, and Compose joins the two, so a turn change keeps the preceding play in the text. The
 * result compares the text before and after, so a repeated identical event reports no change.
 */
#include "table/table_announcer.h"

#include "table/card_names.h"

namespace kelt::table {

namespace {

// Only positive values need a sign added: 5 gives "+5", 0 gives "0", -3 gives "-3".
std::string Signed(int v) {
    return (v > 0 ? "+" : "") + std::to_string(v);
}

}  // namespace

std::string CTableAnnouncer::Name(int chair) const {
    // An unset ownChair_ is -1, so without the second test chair -1 would be called "你".
    if (chair == ownChair_ && chair >= 0) {
        return "你";
    }
    std::string name = names_ ? names_(chair) : std::string();
    // Chairs count from 0, so chair 2 without a name reads "3号".
    return name.empty() ? std::to_string(chair + 1) + "号" : name;
}

bool CTableAnnouncer::OnTableEvent(const TableEvent& e) {
    const std::string before = text_;
    switch (e.kind) {
        case TableEventKind::DealStarted:
            action_ = "新的一局开始，" + Name(e.chair) + " 坐庄";
            turn_.clear();
            break;
        case TableEventKind::TurnChanged:
            turn_ = "轮到 " + Name(e.chair) + (e.flag ? " 首出" : " 出牌");
            break;
        case TableEventKind::CardsPlayed:
            action_ = Name(e.chair) + " 出 " + CardNames(e.cards) + "，剩 " +
                      std::to_string(e.value) + " 张";
            break;
        case TableEventKind::Passed:
            action_ = Name(e.chair) + " 不出";
            break;
        case TableEventKind::OwnPlay:
            // A rejected or failed play keeps the previous action.
            if (e.value == 1) {
                action_ = "你 出 " + CardNames(e.cards);
            }
            break;
        case TableEventKind::OwnPass:
            if (e.value == 1) {
                action_ = "你 不出";
            }
            break;
        case TableEventKind::AutoPlay:
            if (!e.flag || e.value != 1) {
                return false;
            }
            action_ = kAutoPlayByTimeoutsNotice;
            break;
        case TableEventKind::BlackFiveShown:
            action_ = Name(e.chair) + " 亮出黑五";
            break;
        case TableEventKind::ResultReceived: {
            action_ = "本局结束";
            for (std::size_t chair = 0; chair < e.cards.size(); ++chair) {
                action_ += (chair == 0 ? "：" : "，") + Name(static_cast<int>(chair)) + " " +
                           Signed(e.cards[chair]);
            }
            // A turn left here would be read out after the points.
            turn_.clear();
            break;
        }
        default:
            return false;
    }
    Compose();
    return text_ != before;
}

void CTableAnnouncer::Compose() {
    text_ = action_;
    if (!turn_.empty()) {
        text_ += (text_.empty() ? "" : "。") + turn_;
    }
}

}  // namespace kelt::table
