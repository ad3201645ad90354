#include "server/table_settlement.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/gbk.h"
#include "server/server_config.h"
#include "server/table_host.h"
#include "standing/levels.h"

namespace kelt::server {

using namespace kelt::protocol;

namespace {

std::array<uint8_t, 16> LevelField(int32_t level) {
    std::array<uint8_t, 16> field{};
    platform::PutUtf8AsGbkField(field, standing::LevelName(level));
    return field;
}

}  // namespace

CTableSettlement::CTableSettlement(ITableHost& server, TableSharedState& table)
    : server_(server), config_(server.Config()), table_(table) {}

void CTableSettlement::Post(CUserStore::SettleDone answered) {
    const rules::RoundResult& result = table_.round.Result();
    auto pending = std::make_unique<PendingDeal>();
    pending->outcomes = Outcomes(result);
    pending->note = ResultNote(result, pending->outcomes);
    pending->flags = result.flags;
    pending->gameNo = table_.gameNo;
    pending->hands = result.hands;
    DealSettlement deal = Deal(result, pending->outcomes);
    pending_ = std::move(pending);
    // The deal is settled once it is stored; only then is it announced. The table goes on
    // meanwhile (the store's threads take it), and hears the outcome on its own thread.
    server_.Store().PostSettle(std::move(deal), std::move(answered));
}

std::vector<SeatOutcome> CTableSettlement::Outcomes(const rules::RoundResult& result) const {
    const auto seconds =
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - table_.dealStarted)
                                 .count());
    std::vector<SeatOutcome> outcomes;
    int32_t unitSum = 0;
    for (int c = 0; c < rules::kChairs; ++c) {
        const TableSeat& s = table_.Seat(c);
        SeatOutcome o;
        o.user_id = s.user.user_id;
        o.chair = c;
        o.units = result.units[static_cast<size_t>(c)];
        o.points = o.units * config_.basePoints;
        o.silver = o.units * config_.baseSilver;
        o.outcome = o.units > 0 ? 1 : o.units < 0 ? -1 : 0;
        o.seconds = std::max(seconds, 1);
        unitSum += o.units;
        outcomes.push_back(o);
    }
    if (unitSum != 0) {
        server_.Counters().zeroSumViolations++;  // the store refuses it: the deal is void
    }
    return outcomes;
}

GameResultNote CTableSettlement::ResultNote(const rules::RoundResult& result,
                                            const std::vector<SeatOutcome>& outcomes) const {
    GameResultNote note;
    note.flags = result.flags;
    note.chairCount = rules::kChairs;
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        note.pointsBefore[k] = table_.seats[k].user.points;
        note.silverBefore[k] = table_.seats[k].user.silver;
        note.pointsChange[k] = outcomes[k].points;
        note.silverChange[k] = outcomes[k].silver;
        for (int i = 0; i < rules::kMaxHand; ++i) {
            note.hands[k][static_cast<size_t>(i)] = result.hands[k][static_cast<size_t>(i)];
        }
        note.boardLast[k] = table_.lastScores[k];
        note.boardTotal[k] = table_.totalScores[k];
    }
    note.firstOutChair = result.finished > 0 ? result.finishOrder[0] : -1;
    return note;
}

// The deal as the store keeps it, with its course: the running deal's moves go with it.
DealSettlement CTableSettlement::Deal(const rules::RoundResult& result,
                                      const std::vector<SeatOutcome>& outcomes) {
    DealSettlement deal;
    deal.room_id = config_.roomId;
    deal.table_no = table_.tableNo;
    deal.game_no = table_.gameNo;
    deal.flags = result.flags;
    deal.outcomes = outcomes;
    DealCourse& course = deal.course.emplace();
    course.banker = table_.round.Banker();
    course.finishOrder.assign(result.finishOrder.begin(),
                              result.finishOrder.begin() + std::max(result.finished, 0));
    course.moves = std::move(table_.moves);
    table_.moves.clear();
    for (int c = 0; c < rules::kChairs; ++c) {
        for (int32_t code : table_.dealtHands[static_cast<size_t>(c)]) {
            if (code >= 0) {
                course.hands[static_cast<size_t>(c)].push_back(code);
            }
        }
    }
    return deal;
}

std::optional<SettledDeal> CTableSettlement::Apply(SettleOutcome outcome) {
    if (!pending_) {
        return std::nullopt;
    }
    const std::unique_ptr<PendingDeal> pending = std::move(pending_);
    SettledDeal told;
    told.stored = outcome.stored && outcome.updated.size() == pending->outcomes.size();
    TakeAnswer(outcome, told.stored, *pending);
    told.scores = ScoreBoard(*pending);
    table_.lastFlags = pending->flags;
    ++table_.tableRounds;
    table_.exitVotes.clear();
    if (!told.stored) {
        std::fprintf(stderr, "kelt-server: table %d deal %d void: not stored\n", table_.tableNo,
                     pending->gameNo);
    } else if (config_.verbose) {
        std::fprintf(stderr, "kelt-server: table %d deal %d settled, flags 0x%x\n", table_.tableNo,
                     pending->gameNo, static_cast<unsigned>(pending->flags));
    }
    told.largestHand = LargestHand(pending->hands);
    told.result = pending->note;
    return told;
}

void CTableSettlement::TakeAnswer(const SettleOutcome& outcome, bool stored, PendingDeal& pending) {
    if (stored) {
        server_.Counters().dealsSettled++;
        for (size_t k = 0; k < pending.outcomes.size(); ++k) {
            // A chair left while the deal was being stored keeps no record of it.
            TableSeat& s = table_.seats[k];
            if (s.user.user_id == outcome.updated[k].user_id) {
                s.user = outcome.updated[k];
            }
        }
        return;
    }
    // The store could not take the deal even after its retries: the deal is void, and the
    // table sees no changes that the store does not hold.
    server_.Counters().storeFailures++;
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        pending.outcomes[k].points = 0;
        pending.outcomes[k].silver = 0;
        pending.note.pointsChange[k] = 0;
        pending.note.silverChange[k] = 0;
    }
}

// Every chair's new standing goes into the result and the scores; the board takes the deal's
// points, and the chairs are no longer ready.
ScoresNote CTableSettlement::ScoreBoard(PendingDeal& pending) {
    GameResultNote& note = pending.note;
    ScoresNote scores;
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        const UserRecord& u = table_.seats[k].user;
        note.levelId[k] = u.level;
        note.levelName[k] = LevelField(u.level);
        ScoresNote::Entry e;
        e.userId = u.user_id;
        e.points = u.points;
        e.silver = u.silver;
        e.levelId = u.level;
        e.levelName = LevelField(u.level);
        scores.entries.push_back(e);
        table_.lastScores[k] = pending.outcomes[k].points;
        table_.totalScores[k] += pending.outcomes[k].points;
        table_.seats[k].rounds++;
        table_.seats[k].ready = false;
        table_.seats[k].autoPlay = false;
    }
    return scores;
}

// Before the result, the table sees the cards of the player left holding the most (the first
// such chair when several hold as many).
std::optional<HandShownNote> CTableSettlement::LargestHand(const rules::Hands& hands) const {
    if (config_.showHandAtEnd == 0) {
        return std::nullopt;
    }
    HandShownNote shown;
    for (int c = 0; c < rules::kChairs; ++c) {
        std::vector<int32_t> cards;
        for (const int32_t code : hands[static_cast<size_t>(c)]) {
            if (code != rules::kNoCard) {
                cards.push_back(code);
            }
        }
        if (cards.size() > shown.cards.size()) {
            shown.chair = c;
            shown.cards = std::move(cards);
        }
    }
    if (shown.cards.empty()) {
        return std::nullopt;
    }
    return shown;
}

}  // namespace kelt::server
