/*
 * Plays a hand by fixed rules, without search ahead or memory between calls. Choose rebuilds a
 * table from the view each time and lets the table's own rule check judge whatever cards are
 * selected there. The decision to show the black five rests on a separate point count of the hand.
 */
#include "strategy/basic_player.h"

#include <array>

#include "table/beating_play.h"
#include "table/card_table.h"
#include "table/play_block.h"
#include "table/play_rules.h"

namespace kelt::strategy {

namespace {

constexpr int kShowFrom = 8;

// The side marks the table shows: the banker, and whoever showed or played the black five.
bool Marked(const DealView& view, int chair) {
    return chair == view.banker || chair == view.shownBy || chair == view.fivePlayedBy;
}

}  // namespace

// Two 5s and two 3s score 3+3+2+2 = 10, enough to show; four 5s score 12 plus 3 for the set, 15.
// Codes of rank 0 are skipped.
int BlackFiveCount(const std::vector<rules::CardCode>& hand) {
    std::array<int, rules::kRankThree + 1> count{};
    int score = 0;
    for (rules::CardCode code : hand) {
        const int rank = rules::RankOf(code);
        if (rank == 0)
            continue;
        ++count[static_cast<std::size_t>(rank)];
        score += rank == rules::kRankFive    ? 3
                 : rank == rules::kRankThree ? 2
                 : rank == rules::kRankTwo   ? 1
                                             : 0;
    }
    for (int n : count) score += n >= 4 ? 3 : 0;
    return score;
}

bool ShowByCount(const std::vector<rules::CardCode>& hand) {
    return BlackFiveCount(hand) >= kShowFrom;
}

bool CBasicPlayer::ShowBlackFive(const DealView& view) {
    return ShowByCount(view.hand);
}

Decision CBasicPlayer::Choose(const DealView& view) {
    table::CCardTable cards;
    cards.LayoutNewDeal(false);
    cards.SetHandCount(table::kOwnPosition, static_cast<int>(view.hand.size()), view.hand);
    cards.SortHand(table::kOwnPosition);
    const table::CardList lastPlay = table::ToCardList(view.tableCards);
    // Captures the table by reference and reads its selection at each call, so the same check
    // serves the whole hand and the search below.
    const auto valid = [&] {
        table::PlayCheck check;
        check.ownTurn = true;
        check.playPhase = true;
        check.leading = view.turn.leading;
        check.selection = cards.SelectedList();
        check.lastPlay = lastPlay;
        return table::CheckPlay(check) == table::PlayBlock::None;
    };
    Decision d;
    cards.SelectAll();
    if (valid()) {
        d.cards = cards.SelectedCodes();
        return d;
    }
    cards.UnselectAll();
    if (view.turn.leading) {
        // Needs a non-empty hand sorted with its weakest card last.
        d.cards = {view.hand.back()};
        return d;
    }
    // Equal marks count as the same side, so two unmarked chairs also leave each other's plays
    // alone.
    if (Marked(view, view.self) == Marked(view, view.turn.tableChair)) {
        d.pass = true;
        return d;
    }
    std::vector<std::int32_t> codes;
    if (table::FindBeatingPlay(cards, lastPlay, valid, codes)) {
        d.cards = codes;
        return d;
    }
    d.pass = true;
    return d;
}

}  // namespace kelt::strategy
