/*
 * Decides, from the order in which chairs run out of cards, whether a round is over and what each
 * chair wins or loses. CSettlement collects that order and passes it to SettleOrder after each new
 * finisher, which applies one rule for a lone banker and another for a banker with a partner. The
 * resulting flags then drive SettlementUnits and BankerSideWon. In CSettlement they stay 0 while
 * the round goes on and, once set, hold until Reset.
 */
#include "rules/settlement.h"

namespace kelt::rules {

namespace {

bool IsChair(int32_t chair) {
    return chair >= 0 && chair < kChairs;
}

// Entries of sides from finished onwards are zero-filled and never compared, so they say nothing
// about later chairs.
struct SideRow {
    int finished;
    std::array<int32_t, kMaxFinished> sides;
    int32_t flags;
};

// With a partner, by the sides (0 banker side, 1 others) of the chairs out so far.
constexpr SideRow kPartnerRows[] = {
    {2, {0, 0}, SR_WIN_3 | SR_DECIDED},
    {3, {0, 1, 0}, SR_WIN_2 | SR_DECIDED},
    {3, {1, 0, 0}, SR_DRAW},
    {3, {1, 1, 1}, SR_LOSE_2 | SR_DECIDED},
    {4, {0, 1, 1, 0}, SR_WIN_1 | SR_DECIDED},
    {4, {0, 1, 1, 1}, SR_DRAW},
    {4, {1, 0, 1, 0}, SR_DRAW},
    {4, {1, 0, 1, 1}, SR_LOSE_1 | SR_DECIDED},
    {4, {1, 1, 0, 0}, SR_DRAW},
    {4, {1, 1, 0, 1}, SR_LOSE_1 | SR_DECIDED},
};

// The count must match exactly, so the order of the rows doesn't matter. Sides 0, 1, 0 give
// SR_WIN_2 at the third finisher; 0, 1, 1 matches no row yet and is settled by the fourth,
// whichever side he is on. A single finisher has no row and gives 0.
int32_t SettleWithPartner(const int32_t* order, int finished, int32_t banker, int32_t partner) {
    for (const SideRow& row : kPartnerRows) {
        if (row.finished != finished) {
            continue;
        }
        bool same = true;
        for (int i = 0; i < finished && same; ++i) {
            same = SideOfChair(order[i], banker, partner) == row.sides[i];
        }
        if (same) {
            return row.flags;
        }
    }
    return 0;
}

int32_t SettleAlone(const int32_t* order, int finished, int32_t banker) {
    for (int i = 0; i < finished - 1; ++i) {
        if (order[i] == banker) {
            return 0;  // an order this far past the banker's finish was settled before
        }
    }
    // A banker who is out first wins, and one who is out second to fourth draws. This test
    // precedes the count below, or a banker finishing fourth would be taken for a loser; he loses
    // when the four others are out.
    if (order[finished - 1] == banker) {
        return finished == 1 ? (SR_ALONE_WIN | SR_DECIDED) : SR_DRAW;
    }
    return finished == kMaxFinished ? (SR_ALONE_LOSE | SR_DECIDED) : 0;
}

}  // namespace

int32_t SettleOrder(const int32_t* order, int finished, int32_t banker, int32_t partner,
                    bool blackFiveShown) {
    if (finished < 1 || finished > kMaxFinished) {
        return 0;
    }
    const int32_t flags = banker == partner ? SettleAlone(order, finished, banker)
                                            : SettleWithPartner(order, finished, banker, partner);
    // A draw gets SR_DOUBLED as well, but its units stay 0.
    return flags != 0 && blackFiveShown ? (flags | SR_DOUBLED) : flags;
}

void SettlementUnits(int32_t flags, int32_t banker, int32_t partner, ChairUnits& units) {
    units.fill(0);
    if ((flags & SR_DECIDED) == 0 || !IsChair(banker) || !IsChair(partner)) {
        return;
    }
    int32_t a = 1;
    if (flags & SR_WIN_1) {
        a = 1;
    } else if (flags & SR_WIN_2) {
        a = 2;
    } else if (flags & SR_WIN_3) {
        a = 3;
    } else if (flags & SR_LOSE_1) {
        a = -1;
    } else if (flags & SR_LOSE_2) {
        a = -2;
    } else if (flags & SR_ALONE_WIN) {
        a = 4;
    } else if (flags & SR_ALONE_LOSE) {
        a = -4;
    }
    // All chairs start at -a, then the banker side is overwritten. SR_WIN_2 with a partner gives
    // three chairs -2, the banker 4 and the partner 2; SR_ALONE_LOSE gives four chairs 4 and the
    // banker -16. Both sum to 0.
    units.fill(-a);
    if (banker == partner) {
        units[banker] = 4 * a;
    } else {
        units[banker] = 2 * a;
        units[partner] = a;
    }
    if (flags & SR_DOUBLED) {
        for (int32_t& u : units) {
            u *= 2;
        }
    }
}

// A draw fails for lack of SR_DECIDED, and SR_ALONE_LOSE because it carries none of the winning
// bits.
bool BankerSideWon(int32_t flags) {
    return (flags & SR_DECIDED) != 0 &&
           (flags & (SR_WIN_1 | SR_WIN_2 | SR_WIN_3 | SR_ALONE_WIN)) != 0 &&
           (flags & (SR_LOSE_1 | SR_LOSE_2)) == 0;
}

void CSettlement::Reset(int32_t banker, int32_t partner) {
    order_.fill(-1);
    finished_ = 0;
    banker_ = banker;
    partner_ = partner;
    shown_ = false;
    flags_ = 0;
}

// Once the flags are non-zero the order is frozen and later calls repeat the same answer. The
// shown flag is read when the round settles, so SetBlackFiveShown has no effect on the flags after
// that.
int32_t CSettlement::Settle(int32_t chair, int cardsLeft) {
    if (flags_ != 0 || cardsLeft > 0 || !IsChair(chair) || finished_ >= kMaxFinished) {
        return flags_;
    }
    for (int i = 0; i < finished_; ++i) {
        if (order_[i] == chair) {
            return flags_;
        }
    }
    order_[finished_++] = chair;
    flags_ = SettleOrder(order_.data(), finished_, banker_, partner_, shown_);
    return flags_;
}

}  // namespace kelt::rules
