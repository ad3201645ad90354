/*
 * Picks a move by fixed scoring, without search. A view is reduced to a small situation of rank
 * counts, table play and known foes; the catalogue lists the legal shapes, and the best lead score
 * or the lowest follow cost decides. ChooseByRule needs no view, so simulated deals can use it
 * with a situation of their own. RuleScore puts the same weights on one scale for ranking moves.
 */
#include "strategy/medium_player.h"

#include <algorithm>
#include <climits>

#include "strategy/basic_player.h"

namespace kelt::strategy {

namespace {

constexpr int kUrgentCards = 3;  // a side this close to going out is stopped at any price
constexpr int kFoeLimit = 16;
constexpr int kUnknownLimit = 9;

// Counts the ranks the shape would split, not the cards left behind: a single taken from a triple
// gives 1, a whole pair gives 0.
int Broken(const RankCounts& hand, const PlayShape& shape) {
    int broken = 0;
    for (int r = 1; r < kRanks; ++r) {
        if (shape.Uses(r) && hand[static_cast<std::size_t>(r)] > shape.groupSize)
            ++broken;
    }
    return broken;
}

// Subtracts the shape from a copy of the counts, so the hand must cover it or the unsigned counts
// wrap. An empty remainder yields false, since no cards form no shape.
bool LeavesOnePlay(const RankCounts& hand, const PlayShape& shape) {
    RankCounts after = hand;
    for (int r = 1; r < kRanks; ++r) {
        if (shape.Uses(r))
            after[static_cast<std::size_t>(r)] =
                static_cast<std::uint8_t>(after[static_cast<std::size_t>(r)] - shape.groupSize);
    }
    return CPlayCatalog::Instance().ShapeOfCounts(after) >= 0;
}

// An intact pair of strength 3 scores 2*3 - 3*2 = 0 and an intact single of that strength 3 - 6 =
// -3; taking that single out of a pair costs 8 more, -11.
int LeadScore(const MoveSituation& s, const PlayShape& shape) {
    int score = shape.count * 3 - shape.lowStrength * 2 - Broken(s.hand, shape) * 8;
    if (shape.IsBomb())
        score -= 40;
    if (shape.IsTriple())
        score -= 10;
    if (LeavesOnePlay(s.hand, shape))
        score += 20;
    return score;
}

// Reads the table shape from the catalogue, so this is for following with a valid tableShape.
int FollowCost(const MoveSituation& s, const PlayShape& shape) {
    const PlayShape& table = CPlayCatalog::Instance().Shape(s.tableShape);
    int cost = shape.lowStrength + Broken(s.hand, shape) * 8;
    if (shape.IsBomb())
        cost += 30;
    if (shape.IsTriple() && !table.IsTriple())
        cost += 12;
    if (LeavesOnePlay(s.hand, shape))
        cost -= 10;
    return cost;
}

}  // namespace

int RuleScore(const MoveSituation& s, int shape) {
    // Passing over a foe scores -16, the negated foe limit, so a play costing 12 (-12) ranks above
    // it and one costing 20 (-20) below.
    if (shape == kPass)
        return s.tableRelation > 0 ? 0 : -kFoeLimit;
    const PlayShape& p = CPlayCatalog::Instance().Shape(shape);
    if (p.count == s.handCards)
        return INT_MAX / 2;
    return s.leading ? LeadScore(s, p) : -FollowCost(s, p);
}

int ChooseByRule(const MoveSituation& s, std::vector<int>& moves) {
    const CPlayCatalog& catalog = CPlayCatalog::Instance();
    catalog.Moves(s.hand, s.leading ? -1 : s.tableShape, moves);
    if (moves.empty())
        return kPass;
    // Going out is checked before the own side's play is let stand, so a finishing move is taken
    // even over a partner.
    for (int m : moves) {
        if (catalog.Shape(m).count == s.handCards)
            return m;
    }
    if (s.leading) {
        int best = moves.front();
        int bestScore = INT_MIN;
        for (int m : moves) {
            const int score = LeadScore(s, catalog.Shape(m));
            if (score > bestScore) {
                bestScore = score;
                best = m;
            }
        }
        return best;
    }
    if (s.tableRelation > 0)
        return kPass;
    int best = kPass;
    int bestCost = INT_MAX;
    for (int m : moves) {
        const int cost = FollowCost(s, catalog.Shape(m));
        if (cost < bestCost) {
            bestCost = cost;
            best = m;
        }
    }
    const bool urgent = s.tableRelation < 0 &&
                        (s.tableOwnerLeft <= kUrgentCards || s.fewestFoeCards <= kUrgentCards);
    // An intact single of strength 10 costs 10: it is laid on a known foe's play (limit 16) but
    // not on an unknown owner's (limit 9). Urgency lifts the limit, so the cheapest beating move
    // is played whatever it costs.
    const int limit = urgent ? INT_MAX : s.tableRelation < 0 ? kFoeLimit : kUnknownLimit;
    return bestCost <= limit ? best : kPass;
}

MoveSituation SituationOf(const DealView& view) {
    MoveSituation s;
    s.hand = CountRanks(view.hand);
    s.handCards = static_cast<int>(view.hand.size());
    s.leading = view.turn.leading;
    s.tableShape = view.turn.tableShape;
    if (!s.leading && view.turn.tableChair >= 0) {
        s.tableRelation = view.Relation(view.turn.tableChair);
        s.tableOwnerLeft = view.turn.left[static_cast<std::size_t>(view.turn.tableChair)];
    }
    // Chairs of unknown side are left out; with no known foe still holding cards the value stays
    // 99 and cannot trigger urgency.
    for (int c = 0; c < rules::kChairs; ++c) {
        if (view.Relation(c) < 0 && !view.turn.Out(c))
            s.fewestFoeCards =
                std::min<int>(s.fewestFoeCards, view.turn.left[static_cast<std::size_t>(c)]);
    }
    return s;
}

bool CMediumPlayer::ShowBlackFive(const DealView& view) {
    return ShowByCount(view.hand);
}

Decision CMediumPlayer::Choose(const DealView& view) {
    Decision d;
    if (!view.turn.leading && view.turn.tableShape < 0) {
        d.pass = true;  // a play on the table the catalogue does not know: let it stand
        return d;
    }
    const int shape = ChooseByRule(SituationOf(view), moves_);
    if (shape == kPass) {
        d.pass = !view.turn.leading;
        // A leader may not pass, so without a shape he lays the last card, the weakest in a hand
        // sorted strongest first.
        if (!d.pass)
            d.cards = {view.hand.back()};
        return d;
    }
    d.cards = CardsForShape(CPlayCatalog::Instance().Shape(shape), view.hand);
    d.difficulty = moves_.size() > 1 ? 0.5 : 0.0;
    return d;
}

}  // namespace kelt::strategy
