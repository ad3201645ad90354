#pragma once

// The server side of one round: deal, the black-five decision, turns, plays checked against the
// hand and the table, the finishing order and the settlement. A plain state machine: the game
// server drives it with the requests of the players and its own timers, and sends what the
// results say. No clock, no I/O; the same seed replays the same round.

#include <array>
#include <cstdint>

#include "rules/black_five_table_logic.h"
#include "rules/deal.h"
#include "rules/pattern.h"
#include "rules/settlement.h"

namespace kelt::rules {

// Answers of Play, Pass and the decision calls; negative values are refusals.
inline constexpr int32_t RR_OK = 0;
inline constexpr int32_t RR_NOT_RUNNING = -1;  // not started, or over
inline constexpr int32_t RR_BAD_CHAIR = -2;    // chair outside 0..4
inline constexpr int32_t RR_DECIDING = -3;     // the black-five decision is still open
inline constexpr int32_t RR_NOT_YOUR_TURN = -4;
inline constexpr int32_t RR_NOT_IN_HAND = -5;    // a card not held, repeated, or not a card
inline constexpr int32_t RR_NO_PATTERN = -6;     // the cards form no pattern
inline constexpr int32_t RR_DOES_NOT_BEAT = -7;  // does not beat the play on the table
inline constexpr int32_t RR_MUST_LEAD = -8;      // the leader cannot pass
inline constexpr int32_t RR_NOT_HOLDER = -9;     // only the black-five holder decides
inline constexpr int32_t RR_DECIDED_ALREADY = -10;

// What one accepted play or pass did; what the server's notifications carry.
struct TurnResult {
    int32_t chair = -1;  // who played or passed
    bool passed = false;
    bool ledTrick = false;        // the play opened a new trick: the other piles are cleared
    int32_t count = 0;            // cards played
    Hand cards{};                 // the cards played, -1 past count
    PatternRecord pattern;        // their classification
    int32_t cardsLeft = 0;        // in the hand of chair
    int32_t nextChair = -1;       // -1 once the round is over
    bool nextLeads = false;       // the next chair opens a new trick
    int32_t settlementFlags = 0;  // non-zero exactly when this turn ended the round
};

struct RoundResult {
    int32_t flags = 0;
    ChairUnits units{};
    std::array<int32_t, kChairs> finishOrder{-1, -1, -1, -1, -1};
    int finished = 0;
    int32_t banker = -1;
    int32_t partner = -1;
    bool blackFiveShown = false;
    Hands hands{};  // what each chair still held at the end
};

class CRound {
public:
    CRound();

    // Shuffles with the seed and deals with the given banker; opens the black-five decision.
    bool Start(uint64_t seed, int32_t banker);
    // Same, with a given deck (replays, tests).
    bool StartWithDeck(const Deck& deck, int32_t banker);

    // The black-five holder answers whether he shows it; showing doubles the stakes. The server
    // ends the decision itself (EndDecision) when the holder does not answer in time; an answer
    // that was on its way then is still taken until the first card is played.
    int32_t ShowBlackFive(int32_t chair, bool show);
    void EndDecision();
    bool InDecision() const { return deciding_; }

    int32_t Play(int32_t chair, const CardCode* cards, int n, TurnResult& out);
    int32_t Pass(int32_t chair, TurnResult& out);
    // The server acting for a chair whose time ran out: a leader plays his weakest card, a
    // follower passes.
    int32_t ActForTimeout(int32_t chair, TurnResult& out);

    // Tests a play without changing anything: RR_OK or the refusal Play would give.
    int32_t CheckPlay(int32_t chair, const CardCode* cards, int n, PatternRecord* pattern) const;

    bool IsRunning() const { return started_ && !over_; }
    bool IsOver() const { return over_; }
    const RoundResult& Result() const { return result_; }

    int32_t Banker() const { return banker_; }
    int32_t Partner() const { return partner_; }  // the black-five holder; == Banker when alone
    bool BankerAlone() const { return banker_ == partner_; }
    bool BlackFiveShown() const { return shown_; }
    int32_t SideOf(int32_t chair) const { return SideOfChair(chair, banker_, partner_); }

    int32_t CurrentChair() const { return current_; }  // -1 when not running
    bool IsLeading() const { return leading_; }
    int32_t TableChair() const { return tableChair_; }  // who laid the play on the table, -1
    const Hand& TableCards() const { return tableCards_; }
    int32_t TableCount() const { return tableCount_; }
    const PatternRecord& TablePattern() const { return tablePattern_; }

    // Strongest first, -1 past HandCount. A chair outside 0..4 has an empty hand.
    const Hand& HandOf(int32_t chair) const;
    int32_t HandCount(int32_t chair) const;
    const Hands& AllHands() const { return hands_; }
    int Finished() const { return settlement_.Finished(); }
    const std::array<int32_t, kChairs>& FinishOrder() const { return settlement_.Order(); }

private:
    int32_t CheckTurn(int32_t chair) const;
    void RemoveFromHand(int32_t chair, const CardCode* cards, int n);
    int32_t NextHolding(int32_t chair) const;  // next chair in turn order that holds cards
    void Finish(int32_t flags);

    CBlackFiveTableLogic rules_;
    Hands hands_{};
    std::array<int32_t, kChairs> handCount_{};
    CSettlement settlement_;
    RoundResult result_;
    int32_t banker_ = -1;
    int32_t partner_ = -1;
    int32_t current_ = -1;
    bool leading_ = false;
    int32_t tableChair_ = -1;
    Hand tableCards_{};
    int32_t tableCount_ = 0;
    PatternRecord tablePattern_;
    int pendingReplies_ = 0;  // chairs still to answer the play on the table
    bool started_ = false;
    bool over_ = false;
    bool deciding_ = false;
    bool answerOpen_ = false;  // the holder may still answer: he has not, and nobody played
    bool shown_ = false;
};

}  // namespace kelt::rules
