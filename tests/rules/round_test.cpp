/*
 * Checks the round engine on arranged decks, where each hand and so each answer is known
 * beforehand. DeckDealing turns wished-for hands into a deck in dealing order, and the fixture
 * runs scripts of steps against one round, comparing the result code and the next chair. The tests
 * follow a round through its decision, tricks, passes and timeouts to settlement, with and without
 * doubling. A round must be started and its decision ended, by an answer or by EndDecision, before
 * a card can be played.
 */
#include "rules/round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <sstream>
#include <string>

#include "card_text.h"

namespace kelt::rules {
namespace {

using test::Cards;
using test::CountOf;

// A deck that deals the given cards to each chair; the rest of each hand is filled with the
// unused cards in code order.
Deck DeckDealing(int32_t banker, const std::array<std::string, kChairs>& wanted) {
    // Wished-for cards are marked first for all chairs, so that filling one hand cannot take a
    // card another chair asked for. The lists must not share a card, or the deck would hold it
    // twice and lack another.
    std::bitset<kDeckSize> used;
    std::array<Hand, kChairs> hands{};
    std::array<int, kChairs> counts{};
    for (int32_t chair = 0; chair < kChairs; ++chair) {
        const Hand h = Cards(wanted[chair]);
        counts[chair] = CountOf(wanted[chair]);
        std::copy(h.begin(), h.end(), hands[chair].begin());
        for (int i = 0; i < counts[chair]; ++i) {
            used.set(h[i]);
        }
    }
    // Runs on from chair to chair without going back, so the filler in a later hand depends on
    // what earlier chairs took.
    CardCode next = 0;
    for (int32_t chair = 0; chair < kChairs; ++chair) {
        // Fifty-two cards among five chairs leave two over: the banker and the chair after him get
        // 11, the others 10, which is 22 + 30.
        const int size = chair == banker || chair == NextChair(banker) ? 11 : 10;
        while (counts[chair] < size) {
            while (used.test(next)) {
                ++next;
            }
            used.set(next);
            hands[chair][counts[chair]++] = next;
        }
    }
    Deck deck{};
    std::array<int, kChairs> taken{};
    for (int i = 0; i < kDeckSize; ++i) {
        // Adding kChairs - 1 modulo kChairs steps one chair down. With banker 0 the cards go to 0,
        // 4, 3, 2, 1 and round again, so cards 51 and 52 fall to chairs 0 and 4, matching the
        // sizes above.
        const int32_t chair = (banker + (kChairs - 1) * (i % kChairs)) % kChairs;
        deck[i] = hands[chair][taken[chair]++];
    }
    return deck;
}

enum class Op { kPlay, kPass, kShow, kEndDecision, kTimeout };

// One action with the code it must return. The cards matter only to kPlay, and an expected next of
// -1 means that no chair follows.
struct Step {
    Op op;
    int32_t chair;
    const char* cards;
    int32_t result;
    int32_t next = -1;  // checked when the step is accepted
    bool nextLeads = false;
};

class RulesRound : public ::testing::Test {
protected:
    // Performs one step and leaves its outcome in the member turn, where both RunScript and the
    // test can read it.
    int32_t Run(const Step& s) {
        switch (s.op) {
            case Op::kPlay: {
                const Hand cards = Cards(s.cards);
                return round.Play(s.chair, cards.data(), CountOf(s.cards), turn);
            }
            case Op::kPass:
                return round.Pass(s.chair, turn);
            case Op::kShow:
                return round.ShowBlackFive(s.chair, true);
            case Op::kEndDecision:
                // EndDecision reports nothing, so a step using it has to expect RR_OK.
                round.EndDecision();
                return RR_OK;
            case Op::kTimeout:
                return round.ActForTimeout(s.chair, turn);
        }
        return RR_OK;
    }

    // Steps build on each other, so the first wrong result stops the script. The trace counts from
    // 1, as one would count the lines of the script.
    void RunScript(const Step* steps, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // Cleared for each step, so that values from an earlier turn cannot satisfy the
            // checks.
            turn = TurnResult{};
            ASSERT_EQ(Run(s), s.result);
            // Only accepted plays and passes are compared with next and nextLeads; the other
            // operations are held to their result code.
            if (s.result == RR_OK && (s.op == Op::kPlay || s.op == Op::kPass)) {
                EXPECT_EQ(turn.chair, s.chair);
                EXPECT_EQ(turn.nextChair, s.next);
                EXPECT_EQ(turn.nextLeads, s.nextLeads);
                EXPECT_EQ(round.CurrentChair(), s.next);
            }
        }
    }

    CRound round;
    TurnResult turn;
};

// Banker 0 plays with the holder of the black five, chair 4, who moves after him.
const std::array<std::string, kChairs> kPartnerHands = {"4D 4C 9D 9C 9H KD AD 2D 3D 7S 8S", "", "",
                                                        "", "5S 6D 6C 10D 10C JD JC QH KH 3H 3C"};

TEST_F(RulesRound, ScriptedTricksWithEveryRefusal) {
    // Chair 0 gets all 11 of his cards by name, and so does chair 4, whose 5S makes him the
    // partner.
    ASSERT_TRUE(round.StartWithDeck(DeckDealing(0, kPartnerHands), 0));
    EXPECT_EQ(round.Partner(), 4);
    EXPECT_FALSE(round.BankerAlone());
    EXPECT_EQ(round.SideOf(4), 0);
    EXPECT_EQ(round.SideOf(2), 1);
    // A refused step must leave the round as it was, because the steps after it rely on the same
    // turn and hands. Once chair 4 has played the 10s, the passes of 3, 2, 1 and 0 bring the lead
    // back to him.
    const Step script[] = {
        {Op::kPlay, 0, "4D", RR_DECIDING},
        {Op::kShow, 0, "", RR_NOT_HOLDER},
        {Op::kShow, 4, "", RR_OK},
        {Op::kShow, 4, "", RR_DECIDED_ALREADY},
        {Op::kPlay, 1, "4D", RR_NOT_YOUR_TURN},
        {Op::kPlay, 7, "4D", RR_BAD_CHAIR},
        {Op::kPass, 0, "", RR_MUST_LEAD},
        {Op::kPlay, 0, "4H", RR_NOT_IN_HAND},
        {Op::kPlay, 0, "4D 4D", RR_NOT_IN_HAND},
        {Op::kPlay, 0, "4D X", RR_NOT_IN_HAND},
        {Op::kPlay, 0, "", RR_NO_PATTERN},
        {Op::kPlay, 0, "4D 9D", RR_NO_PATTERN},
        {Op::kPlay, 0, "9D 9C", RR_OK, 4, false},
        {Op::kPlay, 4, "6D 6C", RR_DOES_NOT_BEAT},
        {Op::kPlay, 4, "KH", RR_DOES_NOT_BEAT},
        {Op::kPlay, 4, "10D 10C", RR_OK, 3, false},
        {Op::kPass, 3, "", RR_OK, 2, false},
        {Op::kPass, 2, "", RR_OK, 1, false},
        {Op::kPass, 1, "", RR_OK, 0, false},
        {Op::kPlay, 0, "KD", RR_DOES_NOT_BEAT},
        {Op::kPlay, 0, "4D 4C", RR_DOES_NOT_BEAT},
        {Op::kPass, 0, "", RR_OK, 4, true},  // nobody beat the 10s: chair 4 leads again
        {Op::kPlay, 4, "3H 3C", RR_OK, 3, false},
        {Op::kPass, 3, "", RR_OK, 2, false},
        {Op::kPass, 2, "", RR_OK, 1, false},
        {Op::kPass, 1, "", RR_OK, 0, false},
        {Op::kPlay, 0, "2D 3D 4D", RR_DOES_NOT_BEAT},
        {Op::kTimeout, 3, "", RR_NOT_YOUR_TURN},
        {Op::kTimeout, 0, "", RR_OK, 4, true},  // a follower who runs out of time passes
    };
    RunScript(script, std::size(script));
    // The member turn still holds the outcome of the last step, the timeout of chair 0.
    EXPECT_TRUE(turn.passed);
    EXPECT_EQ(round.CurrentChair(), 4);
    EXPECT_TRUE(round.IsLeading());
    // Chair 0 played only the two nines, 11 - 2 = 9; chair 4 played two 10s and two threes, 11 - 4
    // = 7.
    EXPECT_EQ(round.HandCount(0), 9);
    EXPECT_EQ(round.HandCount(4), 7);
    EXPECT_TRUE(round.BlackFiveShown());
}

// The window may close while the holder's answer is on its way: it counts until a card is played.
TEST_F(RulesRound, AnAnswerAfterTheWindowCountsUntilTheFirstPlay) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        bool shown;
    };
    // EndDecision lets play begin but does not record a refusal, so the holder can still show. The
    // first card played is what settles the question for good.
    const Case cases[] = {
        {"answer after the window",
         {{Op::kEndDecision, 0, "", RR_OK},
          {Op::kShow, 4, "", RR_OK},
          {Op::kShow, 4, "", RR_DECIDED_ALREADY},
          {Op::kPlay, 0, "9D 9C", RR_OK, 4, false}},
         true},
        {"answer after the first play",
         {{Op::kEndDecision, 0, "", RR_OK},
          {Op::kPlay, 0, "9D 9C", RR_OK, 4, false},
          {Op::kShow, 4, "", RR_DECIDED_ALREADY}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same round object is started again for each case, so a start must also wipe the
        // answer given in the case before.
        ASSERT_TRUE(round.StartWithDeck(DeckDealing(0, kPartnerHands), 0));
        RunScript(c.script.data(), c.script.size());
        EXPECT_EQ(round.BlackFiveShown(), c.shown);
    }
}

TEST_F(RulesRound, PlayRecordsTheTableAndTheLeadClearsIt) {
    ASSERT_TRUE(round.StartWithDeck(DeckDealing(0, kPartnerHands), 0));
    round.EndDecision();
    // All three nines of the hand are played, so no card of that rank may remain in it afterwards.
    const Hand nines = Cards("9D 9C 9H");
    ASSERT_EQ(round.Play(0, nines.data(), 3, turn), RR_OK);
    EXPECT_TRUE(turn.ledTrick);
    EXPECT_EQ(turn.pattern.Type(), PT_TRIPLE);
    EXPECT_EQ(turn.cardsLeft, 8);
    EXPECT_EQ(turn.count, 3);
    EXPECT_EQ(round.TableChair(), 0);
    EXPECT_EQ(round.TableCount(), 3);
    EXPECT_EQ(round.TablePattern().Value(), 6);
    // The nines stay out of the hand, which stays sorted strongest first.
    const Hand& hand = round.HandOf(0);
    // Removing cards must close the gaps, as the loop reads the first HandCount slots and expects
    // a card in each, in descending strength with ties allowed.
    for (int i = 0; i < round.HandCount(0); ++i) {
        EXPECT_NE(RankOf(hand[i]), RankOf(nines[0]));
        if (i > 0) {
            EXPECT_GE(CardStrength(hand[i - 1]), CardStrength(hand[i]));
        }
    }
    // Four passes in a row leave only the chair that played last, so the lead returns to chair 0
    // and the table is emptied with the last pass, before he plays again.
    for (int32_t chair : {4, 3, 2, 1}) {
        ASSERT_EQ(round.Pass(chair, turn), RR_OK);
    }
    EXPECT_TRUE(turn.nextLeads);
    EXPECT_EQ(round.TableCount(), 0);
    EXPECT_EQ(round.TableChair(), -1);
    // A leader who runs out of time plays his weakest card.
    ASSERT_EQ(round.ActForTimeout(0, turn), RR_OK);
    // A leader cannot pass, so his timeout has to produce a card. Only the rank is checked because
    // he holds two fours.
    EXPECT_FALSE(turn.passed);
    EXPECT_EQ(turn.count, 1);
    EXPECT_EQ(RankOf(turn.cards[0]), kRankFour);
    EXPECT_TRUE(turn.ledTrick);
}

class RulesRoundFinish : public RulesRound, public ::testing::WithParamInterface<bool> {};

// The banker goes out first with an unbeatable straight; as he is out, the lead passes to the
// next chair, his partner, who goes out too.
TEST_P(RulesRoundFinish, LeadPassesOnWhenTheWinnerIsOut) {
    // The parameter tells whether the black five is shown; the play is the same either way and
    // only the doubling differs.
    const bool show = GetParam();
    const std::array<std::string, kChairs> hands = {"4D 5D 6D 7D 8D 9D 10D JD QD KD AD", "", "", "",
                                                    "4S 5S 6S 7S 8S 9S 10S JS QS KS AS"};
    ASSERT_TRUE(round.StartWithDeck(DeckDealing(0, hands), 0));
    if (show) {
        ASSERT_EQ(round.ShowBlackFive(4, true), RR_OK);
    } else {
        round.EndDecision();
    }
    // The lead would return to chair 0 after the fourth pass, but he has no cards left, so it
    // moves to chair 4. The last play ends the round, hence no next chair. The steps point into
    // the strings of hands, which must outlive the script.
    const Step script[] = {
        {Op::kPlay, 0, hands[0].c_str(), RR_OK, 4, false},
        {Op::kPlay, 4, hands[4].c_str(), RR_DOES_NOT_BEAT},  // equal straights do not beat
        {Op::kPass, 4, "", RR_OK, 3, false},
        {Op::kPass, 3, "", RR_OK, 2, false},
        {Op::kPass, 2, "", RR_OK, 1, false},
        {Op::kPass, 1, "", RR_OK, 4, true},
        {Op::kPlay, 4, hands[4].c_str(), RR_OK, -1, false},
    };
    RunScript(script, std::size(script));
    const int32_t flags = SR_WIN_3 | SR_DECIDED | (show ? SR_DOUBLED : 0);
    EXPECT_EQ(turn.settlementFlags, flags);
    ASSERT_TRUE(round.IsOver());
    const RoundResult& result = round.Result();
    EXPECT_EQ(result.flags, flags);
    // Banker and partner out first and second earn 6 and 3 while the other three pay 3 each;
    // shown, that becomes 12, 6 and -6. Both sum to zero.
    const int32_t m = show ? 2 : 1;
    EXPECT_EQ(result.units, (ChairUnits{6 * m, -3 * m, -3 * m, -3 * m, 3 * m}));
    EXPECT_EQ(result.finished, 2);
    EXPECT_EQ(result.finishOrder[0], 0);
    EXPECT_EQ(result.finishOrder[1], 4);
    EXPECT_EQ(result.blackFiveShown, show);
    // Chair 2 only passed, so the result must still list all 10 cards dealt to him.
    EXPECT_EQ(std::count_if(result.hands[2].begin(), result.hands[2].end(), IsDeckCard), 10);
    EXPECT_EQ(round.Pass(3, turn), RR_NOT_RUNNING);
    EXPECT_EQ(NextBanker(result.banker, result.flags), 4);
}

INSTANTIATE_TEST_SUITE_P(BlackFive, RulesRoundFinish, ::testing::Bool());

TEST_F(RulesRound, BankerAloneGoingOutFirstWinsFourfold) {
    const std::array<std::string, kChairs> hands = {"", "", "4S 5S 6S 7S 8S 9S 10S JS QS KS AS", "",
                                                    ""};
    // The banker holds the black five himself and so has no partner. His 11 cards form one
    // straight, and a single play ends the round.
    ASSERT_TRUE(round.StartWithDeck(DeckDealing(2, hands), 2));
    EXPECT_TRUE(round.BankerAlone());
    round.EndDecision();
    const Hand cards = Cards(hands[2]);
    ASSERT_EQ(round.Play(2, cards.data(), 11, turn), RR_OK);
    EXPECT_EQ(turn.settlementFlags, SR_ALONE_WIN | SR_DECIDED);
    // Each of the other four chairs pays 4, which gives the banker 16. Nobody showed the black
    // five, so nothing is doubled.
    EXPECT_EQ(round.Result().units, (ChairUnits{-4, -4, 16, -4, -4}));
    EXPECT_EQ(NextBanker(2, round.Result().flags), 1);
}

TEST_F(RulesRound, SeedReplaysTheDealAndRefusesABadBanker) {
    CRound other;
    ASSERT_TRUE(round.Start(1234, 3));
    ASSERT_TRUE(other.Start(1234, 3));
    EXPECT_EQ(round.AllHands(), other.AllHands());
    EXPECT_EQ(round.CurrentChair(), 3);
    EXPECT_TRUE(round.IsLeading());
    EXPECT_TRUE(round.InDecision());
    // The partner is whoever holds the black five, so a random deal can be checked without knowing
    // its cards.
    const Hand& holder = round.HandOf(round.Partner());
    EXPECT_NE(std::find(holder.begin(), holder.end(), kBlackFive), holder.end());
    // Starting over in the middle of a round is accepted and replaces the old deal.
    ASSERT_TRUE(other.Start(1235, 3));
    EXPECT_NE(round.AllHands(), other.AllHands());
    CRound idle;
    // Chairs run from 0 to 4. A refused start must leave the round idle, so later actions report
    // that nothing is running.
    EXPECT_FALSE(idle.Start(1, 5));
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.Pass(0, turn), RR_NOT_RUNNING);
    // Chair numbers arrive from the network: out of range they have no cards.
    EXPECT_EQ(round.HandCount(5), 0);
    EXPECT_EQ(round.HandCount(-1), 0);
    EXPECT_EQ(round.HandOf(9)[0], kNoCard);
}

}  // namespace
}  // namespace kelt::rules
