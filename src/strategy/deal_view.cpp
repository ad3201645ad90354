/*
 * Keeps one chair's record of a deal up to date from table events and works out who is known to be
 * on which side. Start resets the record and must come first; Played and Passed then advance the
 * turn state in the order the events arrive. An event that does not fit the turn clears complete,
 * and both methods ignore what follows until the next Start. The side questions are answered from
 * the current record on each call, so their answers sharpen once the black five is shown or
 * played.
 */
#include "strategy/deal_view.h"

#include <algorithm>

#include "rules/deal.h"
#include "strategy/play_catalog.h"

namespace kelt::strategy {

bool DealView::HoldsBlackFive() const {
    return std::find(hand.begin(), hand.end(), rules::kBlackFive) != hand.end();
}

int DealView::KnownPartner() const {
    // Playing the five settles the partner for good; the own hand no longer helps then, because
    // Played erases the card from it.
    if (fivePlayedBy >= 0)
        return fivePlayedBy;
    if (shownBy >= 0)
        return shownBy;
    if (HoldsBlackFive())
        return self;
    return -1;
}

int DealView::Relation(int chair) const {
    if (chair == self)
        return 1;
    const int partner = KnownPartner();
    const bool selfBankerSide = self == banker || self == partner;
    // With the partner known, two chairs agree when both or neither are banker or partner. Banker
    // 0, partner 2, self 1: chair 3 gives +1, chair 2 gives -1.
    if (partner >= 0) {
        const bool other = chair == banker || chair == partner;
        return other == selfBankerSide ? 1 : -1;
    }
    // The partner is hidden and it is not us: we are on the three's side unless we are banker.
    if (self == banker)
        return 0;
    return chair == banker ? -1 : 0;
}

void CDealTracker::Start(int self, int banker, std::span<const rules::CardCode> hand) {
    view_ = DealView{};
    view_.self = self;
    view_.banker = banker;
    view_.hand.assign(hand.begin(), hand.end());
    std::erase_if(view_.hand, [](rules::CardCode c) { return !rules::IsDeckCard(c); });
    rules::SortByStrength(view_.hand.data(), static_cast<int>(view_.hand.size()));
    view_.turn.Start(banker);
    view_.complete = self >= 0 && self < rules::kChairs && banker >= 0 && banker < rules::kChairs;
}

void CDealTracker::Shown(int chair) {
    view_.shownBy = chair;
}

void CDealTracker::Played(int chair, std::span<const rules::CardCode> cards) {
    if (!view_.complete)
        return;
    if (chair != view_.turn.current) {
        view_.complete = false;
        return;
    }
    // Counts deck cards only, so other codes in the list do not lower the chair's remaining count.
    int n = 0;
    for (rules::CardCode code : cards) {
        if (!rules::IsDeckCard(code))
            continue;
        ++n;
        view_.played.set(static_cast<std::size_t>(code));
        if (code == rules::kBlackFive)
            view_.fivePlayedBy = chair;
        if (chair == view_.self)
            std::erase(view_.hand, code);
    }
    const int shape = CPlayCatalog::Instance().ShapeOf(cards);
    view_.tableCards.assign(cards.begin(), cards.end());
    std::erase_if(view_.tableCards, [](rules::CardCode c) { return !rules::IsDeckCard(c); });
    view_.turn.Played(chair, n, shape);
    // A round settled by this play gets no more events; carrying on keeps the view usable.
    if (view_.turn.NextHolding(chair) >= 0)
        view_.turn.Continue(chair);
}

void CDealTracker::Passed(int chair) {
    if (!view_.complete)
        return;
    if (chair != view_.turn.current || view_.turn.leading) {
        view_.complete = false;
        return;
    }
    view_.turn.Passed(chair);
    if (view_.turn.leading)
        view_.tableCards.clear();
}

}  // namespace kelt::strategy
