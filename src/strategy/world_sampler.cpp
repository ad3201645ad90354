/*
 * Deals the cards a chair has not seen at random to the other chairs, giving a full deal that fits
 * its view. Hand sizes come from the turn state, and a shown black five is fixed to its chair
 * before the rest is shuffled. The partner follows from where the five was played or ends up. An
 * empty result means the view does not add up, and callers must handle it.
 */
#include "strategy/world_sampler.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelt::strategy {

int PartnerInWorld(const DealView& view, int blackFiveHolder) {
    if (view.fivePlayedBy >= 0)
        return view.fivePlayedBy;
    return blackFiveHolder;
}

std::optional<CDealState> SampleWorld(const DealView& view, std::mt19937_64& random) {
    std::bitset<rules::kDeckSize> seen = view.played;
    for (rules::CardCode c : view.hand) seen.set(static_cast<std::size_t>(c));
    std::vector<rules::CardCode> unseen;
    for (int c = 0; c < rules::kDeckSize; ++c) {
        if (!seen.test(static_cast<std::size_t>(c)))
            unseen.push_back(c);
    }
    std::array<int, rules::kChairs> need{};
    std::size_t total = 0;
    for (int c = 0; c < rules::kChairs; ++c) {
        need[static_cast<std::size_t>(c)] =
            c == view.self ? 0 : view.turn.left[static_cast<std::size_t>(c)];
        total += static_cast<std::size_t>(need[static_cast<std::size_t>(c)]);
    }
    // The unseen cards must fill the other hands exactly. When the banker has just been dealt 11
    // cards, 41 are unseen and the others need 11 + 3 * 10 = 41. The dealing loop relies on this
    // to stay within unseen.
    if (total != unseen.size())
        return std::nullopt;

    std::array<RankCounts, rules::kChairs> hands{};
    hands[static_cast<std::size_t>(view.self)] = CountRanks(view.hand);
    int holder = view.HoldsBlackFive() ? view.self : -1;
    const auto five = std::find(unseen.begin(), unseen.end(), rules::kBlackFive);
    if (five != unseen.end() && view.shownBy >= 0 && view.shownBy != view.self) {
        if (need[static_cast<std::size_t>(view.shownBy)] == 0)
            return std::nullopt;
        // Takes the five out of the pool and lowers that chair's need by one, so the two totals
        // still match.
        unseen.erase(five);
        holder = view.shownBy;
        --need[static_cast<std::size_t>(holder)];
        ++hands[static_cast<std::size_t>(holder)][rules::kRankFive];
    }
    std::shuffle(unseen.begin(), unseen.end(), random);
    std::size_t next = 0;
    for (int c = 0; c < rules::kChairs; ++c) {
        for (int k = 0; k < need[static_cast<std::size_t>(c)]; ++k) {
            const rules::CardCode code = unseen[next++];
            // A five still in the pool makes whoever is dealt it the partner in this deal, so
            // hidden partners vary between samples.
            if (code == rules::kBlackFive)
                holder = c;
            ++hands[static_cast<std::size_t>(c)][static_cast<std::size_t>(rules::RankOf(code))];
        }
    }
    const int partner = PartnerInWorld(view, holder);
    // Reached without a partner when the five was neither played nor found in a hand.
    if (partner < 0)
        return std::nullopt;
    return CDealState(hands, view.turn, view.banker, partner, view.shownBy >= 0);
}

}  // namespace kelt::strategy
