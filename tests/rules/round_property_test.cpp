/*
 * Plays several hundred seeded deals from first banker to settlement and checks the round engine
 * against a second opinion at each step. PlayDeal drives one round turn by turn; before each turn
 * ProbeRandomSelection asks the engine about a random selection without playing it, and afterwards
 * CheckResult recomputes the settlement from the finishing order. The greedy player and a separate
 * table logic object supply plays and verdicts, so the engine is not judged by its own answers
 * alone. The finishing orders seen are tallied across all deals, and the test ends by requiring
 * that the tally holds exactly the expected rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>

#include "greedy_strategy.h"
#include "rules/round.h"

namespace kelt::rules {
namespace {

using test::CandidatePlay;
using test::CGreedyStrategy;

constexpr uint64_t kDeals = 300;
constexpr int kTurnLimit = 1000;  // far above any real round: 52 cards, at least one per trick

// Counts real cards rather than slots, since a hand is a fixed-size array whose unused places hold
// no deck card.
int Held(const Hand& hand) {
    return static_cast<int>(std::count_if(hand.begin(), hand.end(), IsDeckCard));
}

// Many seeded deals played to the end by greedy players who sometimes pass on purpose. Every
// accepted play must beat the table, every random selection must be accepted exactly when the
// rules allow it, and every round must end settled with units summing to zero.
class RulesRoundProperty : public ::testing::Test {
protected:
    void PlayDeal(uint64_t seed) {
        // One generator serves both the deliberate passes and the probes, so adding or removing a
        // single draw anywhere changes the rest of that deal. The seed alone reproduces a failure.
        std::mt19937_64 random(seed * 7919 + 1);
        const int32_t banker = DrawFirstBanker(seed);
        CRound round;
        ASSERT_TRUE(round.Start(seed, banker));
        // The seeds rotate through the three ways out of the decision: shown, declined by the
        // holder, and closed without an answer. With 300 deals each is taken 100 times.
        switch (seed % 3) {
            case 0:
                ASSERT_EQ(round.ShowBlackFive(round.Partner(), true), RR_OK);
                break;
            case 1:
                ASSERT_EQ(round.ShowBlackFive(round.Partner(), false), RR_OK);
                break;
            default:
                round.EndDecision();
        }
        int played = 0;
        for (int turns = 0; !round.IsOver(); ++turns) {
            ASSERT_LT(turns, kTurnLimit) << "round does not end";
            const int32_t chair = round.CurrentChair();
            ASSERT_GE(chair, 0);
            ASSERT_GT(round.HandCount(chair), 0) << "turn given to a chair that is out";
            ProbeRandomSelection(round, chair, random);

            // The hand, its count and the table are captured before the turn, because an accepted
            // play changes them and the checks below need the earlier state.
            const Hand hand = round.HandOf(chair);
            const int held = round.HandCount(chair);
            const bool leading = round.IsLeading();
            CandidatePlay table;
            table.cards = round.TableCards();
            table.count = round.TableCount();
            table.pattern = round.TablePattern();
            CandidatePlay choice;
            // A leader may not pass, so the short circuit keeps him from trying, and no random
            // number is drawn for him. A follower passes on purpose about one time in four.
            const bool wantsToPass = !leading && random() % 4 == 0;
            TurnResult turn;
            if (!wantsToPass && greedy_.Choose(hand, held, leading ? nullptr : &table, choice)) {
                ASSERT_EQ(round.Play(chair, choice.cards.data(), choice.count, turn), RR_OK);
                played += choice.count;
                ASSERT_EQ(turn.ledTrick, leading);
                if (!leading) {
                    PatternRecord own;
                    PatternRecord onTable;
                    // Both plays are classified afresh from their cards over all kMaxHand slots,
                    // so the comparison does not lean on the pattern the round recorded.
                    rules_.Classify(kMaxHand, choice.cards.data(), own);
                    rules_.Classify(kMaxHand, table.cards.data(), onTable);
                    ASSERT_EQ(rules_.ComparePlays(kMaxHand, choice.cards.data(), own,
                                                  table.cards.data(), onTable),
                              1);
                }
                ASSERT_EQ(turn.cardsLeft, held - choice.count);
            } else {
                ASSERT_FALSE(leading) << "a leader always has a single to play";
                ASSERT_EQ(round.Pass(chair, turn), RR_OK);
            }
            // Settlement flags must appear on the very turn that ends the round and on none before
            // it. The next chair is compared only while there is one.
            if (!round.IsOver()) {
                ASSERT_EQ(turn.nextChair, round.CurrentChair());
                ASSERT_EQ(turn.nextLeads, round.IsLeading());
                ASSERT_EQ(turn.settlementFlags, 0);
            } else {
                ASSERT_NE(turn.settlementFlags, 0);
            }
        }
        CheckResult(round, played);
    }

    // A random selection from the hand (sometimes with a card not held, or held twice) is accepted
    // exactly when it is a pattern that leads, or beats the table.
    void ProbeRandomSelection(const CRound& round, int32_t chair, std::mt19937_64& random) {
        // The round is const here and CheckPlay only answers, so a probe cannot disturb the deal
        // being played.
        const Hand& hand = round.HandOf(chair);
        const int held = round.HandCount(chair);
        Hand pick{};
        // Zero is a valid card code, so the unused slots must be filled with kNoCard or they would
        // count as cards.
        pick.fill(kNoCard);
        int n = 0;
        for (int i = 0; i < held; ++i) {
            if (random() % 3 == 0) {
                pick[n++] = hand[i];
            }
        }
        bool refused = false;  // a card not held, or one picked twice
        // The bound leaves room for one more card in the array. The extra card may happen to be
        // held and not yet picked, in which case the selection stays legitimate and refused
        // remains false.
        if (n < kMaxHand && random() % 8 == 0) {
            const CardCode other = static_cast<CardCode>(random() % kDeckSize);
            refused = std::find(hand.begin(), hand.end(), other) == hand.end() ||
                      std::find(pick.begin(), pick.begin() + n, other) != pick.begin() + n;
            pick[n++] = other;
        }
        PatternRecord p;
        const bool pattern = rules_.Classify(kMaxHand, pick.data(), p) != PT_NONE;
        // A leader has nothing to beat, so the comparison with the table is skipped for him.
        const bool beats =
            round.IsLeading() || CBlackFiveTableLogic::ComparePatterns(n, p, round.TableCount(),
                                                                       round.TablePattern()) == 1;
        const bool allowed = n > 0 && !refused && pattern && beats;
        EXPECT_EQ(round.CheckPlay(chair, pick.data(), n, nullptr) == RR_OK, allowed);
        // A chair out of turn gets this answer whatever the selection, even an empty one or one
        // with cards it does not hold.
        EXPECT_EQ(round.CheckPlay(NextChair(chair), pick.data(), n, nullptr), RR_NOT_YOUR_TURN);
    }

    void CheckResult(const CRound& round, int played) {
        const RoundResult& result = round.Result();
        ASSERT_NE(result.flags, 0);
        ASSERT_GE(result.finished, 1);
        ASSERT_LE(result.finished, kMaxFinished);
        // The flags built up chair by chair during play must equal those computed in one go from
        // the finished order.
        EXPECT_EQ(result.flags, SettleOrder(result.finishOrder.data(), result.finished,
                                            result.banker, result.partner, result.blackFiveShown));
        ChairUnits units{};
        SettlementUnits(result.flags, result.banker, result.partner, units);
        EXPECT_EQ(units, result.units);
        EXPECT_EQ(std::accumulate(result.units.begin(), result.units.end(), 0), 0);
        int left = 0;
        for (int32_t chair = 0; chair < kChairs; ++chair) {
            // Only the first finished entries of finishOrder count. A chair must be listed there
            // exactly when its hand is empty, which catches both a missed and a premature exit.
            const bool out =
                std::find(result.finishOrder.begin(), result.finishOrder.begin() + result.finished,
                          chair) != result.finishOrder.begin() + result.finished;
            EXPECT_EQ(Held(result.hands[chair]) == 0, out) << "chair " << chair;
            left += Held(result.hands[chair]);
        }
        // No card may vanish or be duplicated: those still held plus those played make up the
        // whole deck.
        EXPECT_EQ(left + played, kDeckSize);
        // Doubling: exactly the rounds in which the black five was shown, every amount twice.
        EXPECT_EQ((result.flags & SR_DOUBLED) != 0, result.blackFiveShown);
        ChairUnits plain{};
        SettlementUnits(result.flags & ~SR_DOUBLED, result.banker, result.partner, plain);
        for (int32_t chair = 0; chair < kChairs; ++chair) {
            EXPECT_EQ(result.units[chair], plain[chair] * (result.blackFiveShown ? 2 : 1));
        }
        // The row of the settlement table: alone or with a partner, and the sides in order out.
        std::string row = result.banker == result.partner ? "alone " : "partner ";
        for (int i = 0; i < result.finished; ++i) {
            // With banker 0, partner 2 and finishing order 2, 1, 0 the key becomes "partner 010",
            // as 0 marks the banker's side.
            row += round.SideOf(result.finishOrder[i]) == 0 ? '0' : '1';
        }
        ++rows_[row];
        ++rows_[result.blackFiveShown ? "shown" : "not shown"];
    }

    CGreedyStrategy greedy_;
    CBlackFiveTableLogic rules_ = MakeRules();
    // Filled across all deals, which is why they run inside one test: each test gets a new fixture
    // and would start with an empty tally.
    std::map<std::string, int> rows_;
};

TEST_F(RulesRoundProperty, SeededDealsPlayToASettlement) {
    for (uint64_t seed = 0; seed < kDeals; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        PlayDeal(seed);
        // A fatal assertion in a helper returns only from that helper, so the loop has to stop
        // itself.
        if (HasFatalFailure()) {
            return;
        }
    }
    // The deals reach every row of the settlement table, shown and not shown.
    for (const char* row :
         {"partner 00", "partner 010", "partner 100", "partner 111", "partner 0110", "partner 0111",
          "partner 1010", "partner 1011", "partner 1100", "partner 1101", "alone 0", "alone 10",
          "alone 110", "alone 1110", "alone 1111", "shown", "not shown"}) {
        // Looking up a missing row inserts it with a count of zero. The size check below therefore
        // reports only unexpected keys, and must allow for 15 rows plus the two shown entries.
        EXPECT_GT(rows_[row], 0) << row;
    }
    EXPECT_EQ(rows_.size(), 17u) << "a finishing order outside the table ended a round";
}

}  // namespace
}  // namespace kelt::rules
