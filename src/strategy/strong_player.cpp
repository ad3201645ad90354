/*
 * Chooses moves and decides on showing the black five by simulating complete deals. SampleWorld
 * fills in the hidden hands, and Playout lets the medium rule play every chair until the deal is
 * over, reading off the own chair's units. Choose first handles the cases that need no search,
 * then compares candidates over shared sampled deals. When no deal can be sampled, both decisions
 * fall back to simpler rules. The random generator is a member seeded once, so results depend on
 * the calls made before.
 */
#include "strategy/strong_player.h"

#include <algorithm>
#include <chrono>

#include "strategy/basic_player.h"
#include "strategy/medium_player.h"
#include "strategy/world_sampler.h"

namespace kelt::strategy {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxCandidates = 16;
constexpr double kShowMargin = 0.25;  // units a shown black five must promise before doubling
constexpr int kTurnLimit = 400;       // far above any deal: every trick removes a card

// Counterpart of SituationOf for a deal with open hands: the sides are known here, so the table
// owner is +1 or -1 and never 0 when following.
MoveSituation WorldSituation(const CDealState& world) {
    const TurnState& t = world.Turn();
    const int chair = t.current;
    MoveSituation s;
    s.hand = world.Hand(chair);
    s.handCards = t.left[static_cast<std::size_t>(chair)];
    s.leading = t.leading;
    s.tableShape = t.tableShape;
    if (!t.leading && t.tableChair >= 0) {
        s.tableRelation = world.SameSide(chair, t.tableChair) ? 1 : -1;
        s.tableOwnerLeft = t.left[static_cast<std::size_t>(t.tableChair)];
    }
    for (int c = 0; c < rules::kChairs; ++c) {
        if (!world.SameSide(chair, c) && !t.Out(c))
            s.fewestFoeCards = std::min<int>(s.fewestFoeCards, t.left[static_cast<std::size_t>(c)]);
    }
    return s;
}

}  // namespace

CStrongPlayer::CStrongPlayer(const PlayerOptions& options)
    : options_(options), random_(options.seed) {}

// Plays on in the caller's world and changes it, so a deal needed again must be copied first.
// scratch_ is reused to avoid an allocation per move.
int CStrongPlayer::Playout(CDealState& world, int chair) {
    for (int turn = 0; turn < kTurnLimit && !world.Over(); ++turn)
        world.Apply(ChooseByRule(WorldSituation(world), scratch_));
    return world.Units()[static_cast<std::size_t>(chair)];
}

bool CStrongPlayer::ShowBlackFive(const DealView& view) {
    // A quarter of the playout budget, but at least 16: 200 gives 50 deals, 40 gives 16 rather
    // than 10.
    const int worlds = std::max(16, options_.budget.playouts / 4);
    const Clock::time_point start = Clock::now();
    long total = 0;
    int played = 0;
    for (int i = 0; i < worlds; ++i) {
        std::optional<CDealState> world = SampleWorld(view, random_);
        if (!world)
            return ShowByCount(view.hand);
        total += Playout(*world, view.self);
        ++played;
        // The clock is read after a playout, so even a tiny time budget yields one result;
        // maxMillis of zero or less means no time limit.
        if (options_.budget.maxMillis > 0 &&
            Clock::now() - start > std::chrono::milliseconds(options_.budget.maxMillis))
            break;
    }
    return played > 0 && static_cast<double>(total) / played > kShowMargin;
}

Decision CStrongPlayer::Choose(const DealView& view) {
    // Cleared first, so a decision made without search does not leave the estimates of an earlier
    // move behind.
    estimates_.clear();
    const MoveSituation situation = SituationOf(view);
    Decision d;
    if (!view.turn.leading && view.turn.tableShape < 0) {
        d.pass = true;
        return d;
    }
    std::vector<int> candidates;
    CPlayCatalog::Instance().Moves(situation.hand, view.turn.leading ? -1 : view.turn.tableShape,
                                   candidates);
    if (!view.turn.leading)
        candidates.push_back(kPass);
    // Writes the cards or the pass into d and returns a copy, so a difficulty that is to be
    // reported must be set before the call.
    const auto pick = [&](int move) {
        if (move == kPass) {
            d.pass = !view.turn.leading;
            if (!d.pass)
                d.cards = {view.hand.back()};
        } else {
            d.cards = CardsForShape(CPlayCatalog::Instance().Shape(move), view.hand);
        }
        return d;
    };
    for (int m : candidates) {
        if (m != kPass && CPlayCatalog::Instance().Shape(m).count == situation.handCards)
            return pick(m);  // going out is never worse
    }
    // A forced move needs no playouts; past this point there are at least two candidates, which
    // the difficulty below relies on.
    if (candidates.size() <= 1)
        return pick(candidates.empty() ? kPass : candidates.front());
    if (static_cast<int>(candidates.size()) > kMaxCandidates) {
        // The medium rule's score orders the moves before the cut to 16. kPass is ranked with the
        // rest and can drop out too.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return RuleScore(situation, a) > RuleScore(situation, b);
        });
        candidates.resize(kMaxCandidates);
    }

    estimates_.resize(candidates.size());
    std::vector<long> totals(candidates.size(), 0);
    const Clock::time_point start = Clock::now();
    int rounds = 0;
    int spent = 0;
    // The budget counts playouts, not deals, and a started round is finished: 16 candidates with a
    // budget of 100 run 7 rounds, 112 playouts.
    while (spent < options_.budget.playouts) {
        std::optional<CDealState> world = SampleWorld(view, random_);
        if (!world)
            break;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // Each candidate starts from its own copy of the sampled deal, since Apply and Playout
            // alter it.
            CDealState copy = *world;
            copy.Apply(candidates[i]);
            totals[i] += Playout(copy, view.self);
        }
        ++rounds;
        spent += static_cast<int>(candidates.size());
        if (options_.budget.maxMillis > 0 &&
            Clock::now() - start > std::chrono::milliseconds(options_.budget.maxMillis))
            break;
    }
    if (rounds == 0) {
        CMediumPlayer fallback;
        return fallback.Choose(view);
    }
    std::size_t best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        estimates_[i] = {candidates[i], static_cast<double>(totals[i]) / rounds, rounds};
        // Every candidate has played the same number of rounds, so totals rank like means; on a
        // tie the earlier candidate stays.
        if (totals[i] > totals[best])
            best = i;
    }
    std::vector<double> means;
    for (const Estimate& e : estimates_) means.push_back(e.meanUnits);
    std::sort(means.rbegin(), means.rend());
    // The closer the two best means, the harder the choice: 1.3 against 1.0 gives 0.7, and a lead
    // of one unit or more gives 0.
    d.difficulty = std::clamp(1.0 - (means[0] - means[1]), 0.0, 1.0);
    return pick(candidates[best]);
}

}  // namespace kelt::strategy
