/*
 * Plays one complete deal between computer players and records the outcome, the time of each
 * choice and any disagreements. The round is the authority on the rules, while each chair has a
 * tracker that knows its own hand and what was announced. Players see only their tracker's view,
 * and each result is fed back to the trackers before the next turn.
 */
#include "arena/arena_game.h"

#include "strategy/deal_view.h"

namespace kelt::arena {

namespace {

using Clock = std::chrono::steady_clock;

// Ends a deal that never finishes; the result is then read from a round still running.
constexpr int kTurnLimit = 1000;

}  // namespace

GameRecord PlayGame(const rules::Deck& deck, int banker,
                    const std::array<strategy::IComputerPlayer*, rules::kChairs>& players) {
    GameRecord record;
    rules::CRound round;
    // A refused deck gives back an untouched record.
    if (!round.StartWithDeck(deck, banker))
        return record;
    std::array<strategy::CDealTracker, rules::kChairs> trackers;
    for (int c = 0; c < rules::kChairs; ++c) {
        const rules::Hand& hand = round.HandOf(c);
        trackers[static_cast<std::size_t>(c)].Start(
            c, banker, std::span(hand.data(), static_cast<std::size_t>(round.HandCount(c))));
    }
    const int holder = round.Partner();
    record.shown = players[static_cast<std::size_t>(holder)]->ShowBlackFive(
        trackers[static_cast<std::size_t>(holder)].View());
    round.ShowBlackFive(holder, record.shown);
    if (record.shown) {
        for (auto& t : trackers) t.Shown(holder);
    }
    for (int turn = 0; turn < kTurnLimit && round.IsRunning(); ++turn) {
        const int chair = round.CurrentChair();
        strategy::CDealTracker& own = trackers[static_cast<std::size_t>(chair)];
        // Compares the tracker's idea of the turn with the round's; a difference is counted and
        // play goes on.
        if (own.View().turn.current != chair || own.View().turn.leading != round.IsLeading())
            ++record.mismatches;
        const Clock::time_point start = Clock::now();
        const strategy::Decision d = players[static_cast<std::size_t>(chair)]->Choose(own.View());
        record.moves.push_back({chair, Clock::now() - start});
        rules::TurnResult result;
        const int32_t answer =
            d.pass ? round.Pass(chair, result)
                   : round.Play(chair, d.cards.data(), static_cast<int>(d.cards.size()), result);
        if (answer != rules::RR_OK) {
            ++record.refused;
            // Replaces the refused move, so the trackers below learn what really happened, not
            // what the player chose.
            round.ActForTimeout(chair, result);
        }
        for (auto& t : trackers) {
            if (result.passed) {
                t.Passed(chair);
            } else {
                t.Played(chair,
                         std::span(result.cards.data(), static_cast<std::size_t>(result.count)));
            }
        }
    }
    record.result = round.Result();
    return record;
}

}  // namespace kelt::arena
