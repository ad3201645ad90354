/*
 * Finds an answer to the last play by trying selections on the card table. FindBeatingPlay
 * classifies the last play and runs the searches that suit it, in order of preference; each search
 * selects a candidate and asks isValid about it. The callback takes no arguments, so the selection
 * in the table is what links the search, the check and the returned codes. Only singles, pairs,
 * straights and pair runs are answered; for other types nothing is found.
 */
#include "table/beating_play.h"

#include <array>

#include "table/play_rules.h"

namespace kelt::table {

namespace {

constexpr int kRanks = 14;  // index 1..13
constexpr int kTopRank = 13;

// Serves one search and holds only references, so the table, last play and callback must outlive
// it. hand_ is a live view of the table's own row.
class CBeatingSearch {
public:
    CBeatingSearch(CCardTable& cards, const CardList& lastPlay,
                   const std::function<bool()>& isValid)
        : cards_(cards), hand_(cards.Hand(kOwnPosition)), lastPlay_(lastPlay), isValid_(isValid) {
        for (const CardSlot& slot : hand_) {
            if (slot.present)
                ++count_[RankOfCard(slot.code)];
        }
    }

    // Each present card alone, weakest first; with `aloneOnly` only cards whose rank is single.
    bool Singles(bool aloneOnly) {
        for (int k = kHandSlots - 1; k >= 0; --k) {
            if (!hand_[k].present)
                continue;
            // Passing over ranks held more than once keeps pairs and larger groups whole.
            if (aloneOnly && count_[RankOfCard(hand_[k].code)] != 1)
                continue;
            cards_.UnselectAll();
            cards_.SetSelected(k, true);
            if (Accept())
                return true;
        }
        return false;
    }

    // All cards of a rank that the hand holds exactly `n` times, weakest rank first.
    bool Groups(int n) {
        for (int k = kHandSlots - 1; k >= 0; --k) {
            if (!hand_[k].present)
                continue;
            const int rank = RankOfCard(hand_[k].code);
            // The loop walks slots, not ranks, so a refused pair comes up once for each of its two
            // cards.
            if (count_[rank] != n)
                continue;
            cards_.UnselectAll();
            for (int j = 0; j < kHandSlots; ++j) {
                if (hand_[j].present && RankOfCard(hand_[j].code) == rank)
                    cards_.SetSelected(j, true);
            }
            if (Accept())
                return true;
        }
        return false;
    }

    // A run of `groupSize`-card groups as long as the last play, from ranks the hand holds
    // `minCount`..3 times. Only the first window the rules accept as a higher run is tried.
    bool Run(int groupSize, int minCount) {
        std::vector<int> candidates;
        // Rank 13 never enters a run, and the test below also leaves out ranks held four times.
        // The candidates may have gaps; ClassifyCards judges each window.
        for (int rank = 1; rank < kTopRank; ++rank) {
            if (count_[rank] >= minCount && count_[rank] <= 3)
                candidates.push_back(rank);
        }
        // A last play of 6 cards in pairs gives length 3; with candidates 2, 3, 4, 5 the windows
        // start at 0 and 1. An empty last play gives length 0 and skips the loop.
        const int length = CardCount(lastPlay_) / groupSize;
        const int n = static_cast<int>(candidates.size());
        for (int start = 0; length > 0 && start + length <= n; ++start) {
            // Built as a plain list, so windows can be compared without touching the selection.
            const CardList run = BuildRun(candidates, start, length, groupSize);
            const int type = ClassifyCards(run);
            const int wanted = groupSize == 1 ? rules::PT_STRAIGHT : rules::PT_PAIR_RUN;
            if (type != wanted || CompareCardLists(run, lastPlay_) <= 0)
                continue;
            cards_.UnselectAll();
            for (int i = 0; i < length; ++i) SelectOfRank(candidates[start + i], groupSize);
            return Accept();
        }
        return false;
    }

    void Clear() { cards_.UnselectAll(); }

private:
    // Approval leaves the selection standing for SelectedCodes() to read; refusal clears it.
    bool Accept() {
        if (isValid_())
            return true;
        cards_.UnselectAll();
        return false;
    }

    // The first `groupSize` cards of each rank, in slot order.
    CardList BuildRun(const std::vector<int>& ranks, int start, int length, int groupSize) const {
        std::vector<std::int32_t> codes;
        for (int i = 0; i < length; ++i) {
            int taken = 0;
            for (const CardSlot& slot : hand_) {
                if (taken == groupSize)
                    break;
                if (slot.present && RankOfCard(slot.code) == ranks[start + i]) {
                    codes.push_back(slot.code);
                    ++taken;
                }
            }
        }
        return ToCardList(codes);
    }

    // Takes cards in the same slot order as BuildRun, so the cards selected are exactly those that
    // were classified and compared.
    void SelectOfRank(int rank, int groupSize) {
        int taken = 0;
        for (int k = 0; k < kHandSlots && taken < groupSize; ++k) {
            if (hand_[k].present && RankOfCard(hand_[k].code) == rank) {
                cards_.SetSelected(k, true);
                ++taken;
            }
        }
    }

    CCardTable& cards_;
    const SlotRow& hand_;
    const CardList& lastPlay_;
    const std::function<bool()>& isValid_;
    // Present cards per rank, counted once in the constructor; the hand must not change during the
    // search.
    std::array<int, kRanks> count_{};
};

}  // namespace

bool FindBeatingPlay(CCardTable& cards, const CardList& lastPlay,
                     const std::function<bool()>& isValid, std::vector<std::int32_t>& codes) {
    CBeatingSearch search(cards, lastPlay, isValid);
    search.Clear();
    const int type = ClassifyCards(lastPlay);
    bool found = false;
    switch (type) {
        case rules::PT_SINGLE:
            found = search.Singles(true);
            break;
        case rules::PT_PAIR:
            // Groups(3) and Groups(4) select the whole triple or quadruple, not two cards out of
            // it.
            found = search.Groups(2) || search.Groups(3) || search.Groups(4);
            break;
        case rules::PT_STRAIGHT:
            found = search.Run(1, 1);
            break;
        case rules::PT_PAIR_RUN:
            found = search.Run(2, 2);
            break;
        default:
            break;
    }
    // No lone card was accepted, so cards from larger groups are now allowed. With a 5 and two 7s,
    // the first pass offers only the 5; this one offers the 5 again and then a single 7.
    if (!found && type == rules::PT_SINGLE)
        found = search.Singles(false);
    // Read while the accepted selection still stands; on failure any earlier content of `codes` is
    // dropped.
    codes = found ? cards.SelectedCodes() : std::vector<std::int32_t>{};
    if (!found)
        search.Clear();
    return found;
}

}  // namespace kelt::table
