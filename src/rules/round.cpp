/*
 * Runs one round as a state machine. Starting deals the cards and opens the black-five decision;
 * once that is answered or ended, the banker leads, and Play and Pass move the turn on. CheckTurn
 * guards the turn calls and CheckPlay tests the cards; state changes only after these checks, so a
 * refusal leaves the round and the output as they were. The settlement member keeps the finishing
 * order, and its first non-zero flags make Play call Finish, which fills the result and stops the
 * turns.
 */
#include "rules/round.h"

#include <algorithm>
#include <bitset>

namespace kelt::rules {

namespace {

bool IsChair(int32_t chair) {
    return chair >= 0 && chair < kChairs;
}

}  // namespace

CRound::CRound() : rules_(MakeRules()) {}

bool CRound::Start(uint64_t seed, int32_t banker) {
    return StartWithDeck(ShuffleDeck(seed), banker);
}

// Dealing into a local keeps the current round intact when the deck or the banker is refused. The
// partner starts as the banker and becomes whichever chair holds card 40, so a banker who holds it
// himself stays his own partner and plays alone. The settlement is reset only once the partner is
// known, because the sides depend on him.
bool CRound::StartWithDeck(const Deck& deck, int32_t banker) {
    Hands dealt{};
    if (!DealHands(deck, banker, dealt)) {
        return false;
    }
    hands_ = dealt;
    partner_ = banker;
    for (int32_t chair = 0; chair < kChairs; ++chair) {
        handCount_[chair] = CountDeckCards(hands_[chair].data(), kMaxHand);
        if (std::find(hands_[chair].begin(), hands_[chair].end(), kBlackFive) !=
            hands_[chair].end()) {
            partner_ = chair;
        }
    }
    banker_ = banker;
    settlement_.Reset(banker_, partner_);
    result_ = RoundResult{};
    result_.banker = banker_;
    result_.partner = partner_;
    current_ = banker_;
    leading_ = true;
    tableChair_ = -1;
    tableCards_.fill(kNoCard);
    tableCount_ = 0;
    tablePattern_.Clear();
    pendingReplies_ = 0;
    started_ = true;
    over_ = false;
    deciding_ = true;
    answerOpen_ = true;
    shown_ = false;
    return true;
}

// Two flags rule the answer: deciding_ holds back the turns until an answer or EndDecision, while
// answerOpen_ lasts until an answer or the first play. A late answer therefore still counts after
// EndDecision, yet the stakes can't change once a card has been played.
int32_t CRound::ShowBlackFive(int32_t chair, bool show) {
    if (!IsRunning()) {
        return RR_NOT_RUNNING;
    }
    if (!IsChair(chair)) {
        return RR_BAD_CHAIR;
    }
    if (!answerOpen_) {
        return RR_DECIDED_ALREADY;
    }
    if (chair != partner_) {
        return RR_NOT_HOLDER;
    }
    shown_ = show;
    settlement_.SetBlackFiveShown(show);
    deciding_ = false;
    answerOpen_ = false;
    return RR_OK;
}

void CRound::EndDecision() {
    deciding_ = false;
}

const Hand& CRound::HandOf(int32_t chair) const {
    static constexpr Hand kEmpty = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    return IsChair(chair) ? hands_[chair] : kEmpty;
}

int32_t CRound::HandCount(int32_t chair) const {
    // kEmpty is static so that the returned reference stays valid after the call.
    return IsChair(chair) ? handCount_[chair] : 0;
}

// RR_OK also means that chair lies in 0..4, so callers may index the per-chair arrays with it.
int32_t CRound::CheckTurn(int32_t chair) const {
    if (!IsRunning()) {
        return RR_NOT_RUNNING;
    }
    if (!IsChair(chair)) {
        return RR_BAD_CHAIR;
    }
    if (deciding_) {
        return RR_DECIDING;
    }
    return chair == current_ ? RR_OK : RR_NOT_YOUR_TURN;
}

int32_t CRound::CheckPlay(int32_t chair, const CardCode* cards, int n,
                          PatternRecord* pattern) const {
    const int32_t turn = CheckTurn(chair);
    if (turn != RR_OK) {
        return turn;
    }
    if (n <= 0) {
        return RR_NO_PATTERN;
    }
    // This also keeps the writes to play in bounds: a hand holds at most 11 cards, and play has 11
    // entries.
    if (n > handCount_[chair]) {
        return RR_NOT_IN_HAND;
    }
    std::bitset<kDeckSize> chosen;
    Hand play{};
    play.fill(kNoCard);
    const Hand& hand = hands_[chair];
    for (int i = 0; i < n; ++i) {
        const CardCode code = cards[i];
        // The deck test must come first: std::bitset::test throws for a position out of range, and
        // -1 would be found among the empty entries of the hand. The bitset catches a card listed
        // twice, which the search alone would find both times.
        if (!IsDeckCard(code) || chosen.test(code) ||
            std::find(hand.begin(), hand.end(), code) == hand.end()) {
            return RR_NOT_IN_HAND;
        }
        chosen.set(code);
        play[i] = code;
    }
    PatternRecord own;
    if (rules_.Classify(kMaxHand, play.data(), own) == PT_NONE) {
        return RR_NO_PATTERN;
    }
    if (!leading_ &&
        CBlackFiveTableLogic::ComparePatterns(n, own, tableCount_, tablePattern_) != 1) {
        return RR_DOES_NOT_BEAT;
    }
    if (pattern != nullptr) {
        *pattern = own;
    }
    return RR_OK;
}

int32_t CRound::Play(int32_t chair, const CardCode* cards, int n, TurnResult& out) {
    PatternRecord pattern;
    const int32_t check = CheckPlay(chair, cards, n, &pattern);
    if (check != RR_OK) {
        return check;
    }
    // The hand shrinks first, because cardsLeft and Settle below need the new handCount_. Nothing
    // is refused from here on.
    RemoveFromHand(chair, cards, n);
    answerOpen_ = false;

    out = TurnResult{};
    out.chair = chair;
    out.ledTrick = leading_;
    out.count = n;
    out.cards.fill(kNoCard);
    std::copy(cards, cards + n, out.cards.begin());
    out.pattern = pattern;
    out.cardsLeft = handCount_[chair];

    tableChair_ = chair;
    tableCards_ = out.cards;
    tableCount_ = n;
    tablePattern_ = pattern;

    const int32_t flags = settlement_.Settle(chair, handCount_[chair]);
    // On this path nextChair keeps the -1 it got from the fresh TurnResult.
    if (flags != 0) {
        Finish(flags);
        out.settlementFlags = flags;
        return RR_OK;
    }
    // Every other chair still holding cards answers once; an unsettled round always has one.
    pendingReplies_ = 0;
    for (int32_t c = 0; c < kChairs; ++c) {
        pendingReplies_ += c != chair && handCount_[c] > 0 ? 1 : 0;
    }
    leading_ = false;
    current_ = NextHolding(chair);
    out.nextChair = current_;
    out.nextLeads = false;
    return RR_OK;
}

int32_t CRound::Pass(int32_t chair, TurnResult& out) {
    const int32_t turn = CheckTurn(chair);
    if (turn != RR_OK) {
        return turn;
    }
    if (leading_) {
        return RR_MUST_LEAD;
    }
    out = TurnResult{};
    out.chair = chair;
    out.passed = true;
    out.cards.fill(kNoCard);
    out.cardsLeft = handCount_[chair];
    // With five chairs holding cards, a play sets 4 pending replies: three passes move the turn on
    // and the fourth ends the trick. A play that beats the table starts the count anew.
    if (--pendingReplies_ > 0) {
        current_ = NextHolding(chair);
    } else {
        // Nobody beat the play: its owner leads again, or the next chair after him when he is
        // out.
        current_ = handCount_[tableChair_] > 0 ? tableChair_ : NextHolding(tableChair_);
        leading_ = true;
        // Cleared only now, since the choice of the new leader above still needs the owner of the
        // play.
        tableChair_ = -1;
        tableCards_.fill(kNoCard);
        tableCount_ = 0;
        tablePattern_.Clear();
    }
    out.nextChair = current_;
    out.nextLeads = leading_;
    return RR_OK;
}

int32_t CRound::ActForTimeout(int32_t chair, TurnResult& out) {
    const int32_t turn = CheckTurn(chair);
    if (turn != RR_OK) {
        return turn;
    }
    if (!leading_) {
        return Pass(chair, out);
    }
    // Copied to a local because Play reads the cards again after RemoveFromHand has blanked and
    // sorted the hand; a pointer into hands_ would show a changed entry by then.
    const CardCode weakest = hands_[chair][handCount_[chair] - 1];  // hands stay sorted
    return Play(chair, &weakest, 1, out);
}

void CRound::RemoveFromHand(int32_t chair, const CardCode* cards, int n) {
    Hand& hand = hands_[chair];
    for (int i = 0; i < n; ++i) {
        auto it = std::find(hand.begin(), hand.end(), cards[i]);
        if (it != hand.end()) {
            *it = kNoCard;
            --handCount_[chair];
        }
    }
    // Sorting moves the blanked entries behind the cards, so the first handCount_ entries are the
    // hand again and the last of them is the weakest, as ActForTimeout expects.
    SortByStrength(hand.data(), kMaxHand);
}

// Tries the four other chairs first and chair itself last, so it returns chair when nobody else
// holds cards and -1 when nobody does.
int32_t CRound::NextHolding(int32_t chair) const {
    int32_t c = chair;
    for (int i = 0; i < kChairs; ++i) {
        c = NextChair(c);
        if (handCount_[c] > 0) {
            return c;
        }
    }
    return -1;
}

// The table fields are left alone, so the play that ended the round can still be read. Chairs that
// never ran out of cards stay absent from finishOrder, whose tail is -1.
void CRound::Finish(int32_t flags) {
    over_ = true;
    current_ = -1;
    leading_ = false;
    result_.flags = flags;
    SettlementUnits(flags, banker_, partner_, result_.units);
    result_.finishOrder = settlement_.Order();
    result_.finished = settlement_.Finished();
    result_.blackFiveShown = shown_;
    result_.hands = hands_;
}

}  // namespace kelt::rules
