#pragma once

// Settlement of a round from its finishing order: the flags the round result carries, the
// units each chair wins or loses, and who won.

#include <array>
#include <cstdint>

#include "rules/cards.h"

namespace kelt::rules {

inline constexpr int32_t SR_DECIDED = 0x1;
inline constexpr int32_t SR_DRAW = 0x2;
inline constexpr int32_t SR_WIN_1 = 0x10000;
inline constexpr int32_t SR_WIN_2 = 0x20000;
inline constexpr int32_t SR_WIN_3 = 0x40000;
inline constexpr int32_t SR_LOSE_1 = 0x100000;
inline constexpr int32_t SR_LOSE_2 = 0x200000;
inline constexpr int32_t SR_ALONE_WIN = 0x1000000;
inline constexpr int32_t SR_ALONE_LOSE = 0x2000000;
inline constexpr int32_t SR_DOUBLED = 0x10000000;

inline constexpr int kMaxFinished = kChairs - 1;  // the round is always settled by then

using ChairUnits = std::array<int32_t, kChairs>;

// 0 for the banker side (the banker and the black-five holder), 1 for the others.
constexpr int32_t SideOfChair(int32_t chair, int32_t banker, int32_t partner) {
    return chair == banker || chair == partner ? 0 : 1;
}

// Flags for a finishing order so far (finished chairs, first out first); 0 while the round goes
// on. SR_DOUBLED is added to non-zero flags when the black five was shown.
int32_t SettleOrder(const int32_t* order, int finished, int32_t banker, int32_t partner,
                    bool blackFiveShown);

// Units of each chair for a round's flags (all 0 for a draw or undecided flags); their sum is 0.
void SettlementUnits(int32_t flags, int32_t banker, int32_t partner, ChairUnits& units);

bool BankerSideWon(int32_t flags);

// Keeps the finishing order of one round and settles it as chairs play their last card.
class CSettlement {
public:
    void Reset(int32_t banker, int32_t partner);
    void SetBlackFiveShown(bool shown) { shown_ = shown; }

    // Called after a chair played. Nothing happens while it still holds cards, or when it has
    // already finished; otherwise it joins the finishing order. Returns the flags for the order
    // so far: the first non-zero answer ends the round.
    int32_t Settle(int32_t chair, int cardsLeft);

    int32_t Flags() const { return flags_; }
    int Finished() const { return finished_; }
    const std::array<int32_t, kChairs>& Order() const { return order_; }  // -1 past Finished()
    int32_t Banker() const { return banker_; }
    int32_t Partner() const { return partner_; }
    bool BlackFiveShown() const { return shown_; }

private:
    std::array<int32_t, kChairs> order_{-1, -1, -1, -1, -1};
    int finished_ = 0;
    int32_t banker_ = 0;
    int32_t partner_ = 0;
    bool shown_ = false;
    int32_t flags_ = 0;
};

}  // namespace kelt::rules
