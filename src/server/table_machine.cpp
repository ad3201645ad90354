#include "server/table_machine.h"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"
#include "server/client_connection.h"
#include "server/seat_book.h"
#include "server/server_config.h"
#include "server/table_broadcast.h"
#include "server/table_host.h"
#include "server/table_status.h"

namespace kelt::server {

using namespace kelt::protocol;

namespace {

Bytes ToBytes(ByteView v) {
    return Bytes(v.begin(), v.end());
}

// The line the clients' table models write for the same move.
std::string MoveLine(const rules::TurnResult& r) {
    if (r.passed) {
        return "pass " + std::to_string(r.chair);
    }
    std::string line = "play " + std::to_string(r.chair);
    for (int i = 0; i < r.count; ++i) {
        line += (i == 0 ? " " : ",") + std::to_string(r.cards[static_cast<size_t>(i)]);
    }
    return line;
}

}  // namespace

CTableMachine::CTableMachine(ITableHost& server, TableSharedState& table, asio::io_context& io)
    : server_(server),
      config_(server.Config()),
      state_(table),
      settlement_(server, table),
      turnTimer_(io),
      decisionTimer_(io) {}

void CTableMachine::Stop() {
    state_.stopped = true;
    CancelTurnTimer();
    decisionTimer_.cancel();
}

bool CTableMachine::IsIdle() const {
    return !state_.round.IsRunning() && !Settling() && !state_.stopped && !state_.closing;
}

// The black-five window ends with the shown five: the shown note tells the clients.
void CTableMachine::EndDecisionOnShow() {
    decisionTimer_.cancel();
    ArmTurnTimer();
}

int32_t CTableMachine::Enter(const std::shared_ptr<CClientConnection>& conn, const UserRecord& user,
                             int32_t chair, bool watcher, std::vector<uint8_t>* reply) {
    if (chair < 0 || chair >= rules::kChairs) {
        return GE_ENTER_FAILED;
    }
    SessionIdentity& id = conn->Identity();
    if (watcher) {
        if (state_.Seat(chair).Empty()) {
            return GE_NOT_READY_TO_WATCH;
        }
        auto same =
            std::find_if(state_.watchers.begin(), state_.watchers.end(),
                         [&](const TableWatcher& w) { return w.user.user_id == user.user_id; });
        if (same != state_.watchers.end()) {
            if (same->conn && same->conn.get() != conn.get()) {
                auto old = std::move(same->conn);
                old->Identity().entered = false;
                old->Close(true);
            }
            same->conn = conn;
            same->chair = chair;
        } else {
            if (static_cast<int>(state_.watchers.size()) >= config_.maxWatchers) {
                return GE_NO_WATCHER_SEAT;
            }
            state_.watchers.push_back({conn, user, chair});
        }
        id = {user.user_id, state_.tableNo, chair, true, true};
        *reply = StatusBlock(state_, config_, chair, true);
        if (!state_.round.IsRunning()) {
            SendReadyMarksAfterReply(conn);
        }
        return GE_ENTER_OK;
    }
    TableSeat& seat = state_.Seat(chair);
    if (!seat.Empty() && seat.user.user_id != user.user_id) {
        return GE_ENTER_FAILED;
    }
    // A user may hold only one chair of the table.
    for (int c = 0; c < rules::kChairs; ++c) {
        if (c != chair && state_.Seat(c).user.user_id == user.user_id) {
            return GE_ENTER_FAILED_2;
        }
    }
    const bool returning = !seat.Empty();
    if (returning && seat.conn && seat.conn.get() != conn.get()) {
        // The same user again on a new connection: the new one wins.
        auto old = std::move(seat.conn);
        old->Identity().entered = false;
        old->Close(true);
    }
    if (!returning) {
        seat = TableSeat{};
        seat.user = user;
    }
    seat.conn = conn;
    id = {user.user_id, state_.tableNo, chair, false, true};
    if (state_.round.IsRunning()) {
        *reply = StatusBlock(state_, config_, chair, false);
        if (state_.round.CurrentChair() == chair) {
            ArmTurnTimer();  // back to the full turn limit now that he is here again
        }
    } else {
        reply->clear();
        if (!returning) {
            SendToTable(state_, GN_PLAYER_ENTERED,
                        ToBytes(PlayerEntry(user, state_.tableNo, chair).Bytes()), conn.get());
        }
        SendReadyMarksAfterReply(conn);
    }
    return GE_ENTER_OK;
}

void CTableMachine::SendReadyMarksAfterReply(const std::shared_ptr<CClientConnection>& conn) {
    // Who pressed start before this client came in only ever heard of it as a relayed
    // GR_START_GAME; the newcomer gets the same notes, queued behind his enter reply so that
    // they reach a client that has entered.
    std::weak_ptr<CClientConnection> weak = conn;
    asio::post(turnTimer_.get_executor(), [this, weak] {
        const auto target = weak.lock();
        if (!target || !target->IsOpen() || state_.stopped || state_.round.IsRunning()) {
            return;
        }
        for (int c = 0; c < rules::kChairs; ++c) {
            const TableSeat& s = state_.Seat(c);
            if (s.Empty() || !s.ready || s.conn.get() == target.get()) {
                continue;
            }
            SeatRequest note;
            note.seat = {s.user.user_id, config_.roomId, state_.tableNo, c};
            target->SendNotify(GR_START_GAME, note.Encode());
        }
    });
}

void CTableMachine::OnDisconnect(CClientConnection& conn) {
    for (auto it = state_.watchers.begin(); it != state_.watchers.end(); ++it) {
        if (it->conn.get() == &conn) {
            UserValueNote note;
            note.value = it->user.user_id;
            state_.watchers.erase(it);
            SendToTable(state_, GN_WATCHER_LEFT, note.Encode());
            return;
        }
    }
    for (int c = 0; c < rules::kChairs; ++c) {
        TableSeat& s = state_.Seat(c);
        if (s.conn.get() != &conn) {
            continue;
        }
        s.conn.reset();
        if (state_.round.IsRunning() || Settling()) {
            // The deal goes on with the server acting for him; he may come back and resume.
            server_.Store().PostBrokenConnection(s.user.user_id);
            s.user.broken += 1;
            if (state_.round.CurrentChair() == c) {
                ArmTurnTimer();
            }
        } else {
            RemoveSeat(c);
        }
        return;
    }
}

void CTableMachine::RemoveSeat(int32_t chair) {
    TableSeat& s = state_.Seat(chair);
    if (s.Empty()) {
        return;
    }
    const int32_t userId = s.user.user_id;
    auto conn = std::move(s.conn);
    s = TableSeat{};
    if (conn) {
        conn->Identity().entered = false;
    }
    AnnounceLeaver(chair, userId, conn.get());
    ReportState();
}

// The others hear that the chair's player left; its watchers have nothing left to watch.
void CTableMachine::AnnounceLeaver(int32_t chair, int32_t userId, const CClientConnection* leaver) {
    PlayerLeftNote note;
    note.userId = userId;
    note.chairNo = chair;
    note.tableNo = state_.tableNo;
    SendToTable(state_, GN_PLAYER_LEFT, note.Encode(), leaver);
    for (auto it = state_.watchers.begin(); it != state_.watchers.end();) {
        if (it->chair == chair) {
            if (it->conn) {
                it->conn->SendNotify(GN_LEAVE_NOW, {});
            }
            it = state_.watchers.erase(it);
        } else {
            ++it;
        }
    }
}

void CTableMachine::DropOfflineSeats() {
    for (int c = 0; c < rules::kChairs; ++c) {
        TableSeat& s = state_.Seat(c);
        if (!s.Empty() && !s.conn) {
            RemoveSeat(c);
        }
    }
}

void CTableMachine::ForceOut(int32_t chair, bool forced) {
    TableSeat& s = state_.Seat(chair);
    PlayerQuitNote note;
    note.chairNo = chair;
    note.forced = forced ? 1 : 0;
    // The penalty is written without waiting; while the database is out of reach none is
    // imposed (nor told).
    if (forced && server_.Store().Reachable()) {
        note.pointsChange = -config_.forcedQuitUnits * config_.basePoints;
        note.silverChange = -config_.forcedQuitUnits * config_.baseSilver;
        server_.Store().PostPenalty(s.user.user_id, note.pointsChange, note.silverChange,
                                    CountStoreFailure());
    } else if (forced) {
        server_.Counters().storeFailures++;
    }
    // The deal is over for everyone: the others' clients end the table's game on this.
    CancelTurnTimer();
    decisionTimer_.cancel();
    ++timerGeneration_;
    state_.round = rules::CRound();
    server_.Counters().dealsAborted++;
    state_.exitVotes.clear();
    SendToTable(state_, GN_PLAYER_QUIT, note.Encode(), s.conn.get());
    ReleaseHeldTexts();
    for (TableSeat& other : state_.seats) {
        other.ready = false;
        other.autoPlay = false;
    }
    RemoveSeat(chair);
    DropOfflineSeats();
    ReportState();
}

// A user who has left holds no seat any more: his ticket and its secret are void, so that
// nobody comes back on them. The lobby hears of it once the store's copy is gone too, so that a
// server started again never brings back a seat the lobby has freed.
void CTableMachine::ExpireTicket(int32_t userId) {
    server_.Seats().RemoveLater(
        userId, [&server = server_, counted = CountStoreFailure(), userId](bool stored) {
            counted(stored);
            server.ReportTicketEnded(userId);
        });
}

std::function<void(bool)> CTableMachine::CountStoreFailure() {
    return [&counters = server_.Counters()](bool stored) {
        if (!stored) {
            counters.storeFailures++;
        }
    };
}

void CTableMachine::ReportState(bool always) {
    TableState state;
    state.tableNo = state_.tableNo;
    state.playing = state_.round.IsRunning();
    for (const TableSeat& s : state_.seats) {
        if (!s.Empty() && s.ready) {
            state.readyUserIds.push_back(s.user.user_id);
        }
        if (!s.Empty()) {
            state.players.push_back(s.user);
        }
    }
    if (always || state != reported_) {
        reported_ = state;
        server_.ReportTableState(state);
    }
}

bool CTableMachine::StartIfReady() {
    if (!CanStart() || !CheckLimits()) {
        return false;
    }
    StartDeal();
    return true;
}

std::vector<int32_t> CTableMachine::ReadyChairs() const {
    std::vector<int32_t> chairs;
    for (int c = 0; c < rules::kChairs; ++c) {
        const TableSeat& s = state_.Seat(c);
        if (!s.Empty() && s.conn && s.ready) {
            chairs.push_back(c);
        }
    }
    return chairs;
}

std::array<bool, rules::kChairs> CTableMachine::HeldChairs() {
    const std::array<int32_t, rules::kChairs> ticketed =
        server_.Seats().TableHolders(state_.tableNo);
    std::array<bool, rules::kChairs> held{};
    for (int c = 0; c < rules::kChairs; ++c) {
        const int32_t holder = ticketed[static_cast<size_t>(c)];
        const bool seatedHere = std::any_of(
            state_.seats.begin(), state_.seats.end(),
            [holder](const TableSeat& s) { return !s.Empty() && s.user.user_id == holder; });
        held[static_cast<size_t>(c)] = !state_.Seat(c).Empty() || (holder != 0 && !seatedHere);
    }
    return held;
}

bool CTableMachine::TakenOnlyAt(const std::vector<int32_t>& chairs) {
    const auto held = HeldChairs();
    for (int c = 0; c < rules::kChairs; ++c) {
        if (held[static_cast<size_t>(c)] &&
            std::find(chairs.begin(), chairs.end(), c) == chairs.end()) {
            return false;
        }
    }
    return true;
}

TableSeat CTableMachine::TakeSeat(int32_t chair) {
    TableSeat seat = std::move(state_.Seat(chair));
    state_.Seat(chair) = TableSeat{};
    seat.lookAllowed.clear();  // the watchers stay at this table
    state_.lastScores[static_cast<size_t>(chair)] = 0;
    state_.totalScores[static_cast<size_t>(chair)] = 0;
    AnnounceLeaver(chair, seat.user.user_id, seat.conn.get());
    ReportState();
    return seat;
}

void CTableMachine::PlaceSeat(TableSeat seat) {
    const auto held = HeldChairs();
    for (int c = 0; c < rules::kChairs; ++c) {
        TableSeat& s = state_.Seat(c);
        if (!held[static_cast<size_t>(c)]) {
            if (seat.conn) {
                seat.conn->Identity().tableNo = state_.tableNo;
                seat.conn->Identity().chairNo = c;
            }
            s = std::move(seat);
            state_.lastScores[static_cast<size_t>(c)] = 0;
            state_.totalScores[static_cast<size_t>(c)] = 0;
            ReportState();
            return;
        }
    }
}

bool CTableMachine::CanStart() const {
    return !Settling() &&
           std::all_of(state_.seats.begin(), state_.seats.end(),
                       [](const TableSeat& s) { return !s.Empty() && s.conn && s.ready; });
}

void CTableMachine::Announce(int32_t id, const std::vector<uint8_t>& data) {
    if (id == GN_TABLE_FLAG) {
        state_.noPartner =
            true;  // until the next deal: a client entering again is told in the status
    }
    if (id == GN_SERVER_TEXT && (state_.round.IsRunning() || Settling())) {
        state_.heldTexts.push_back(data);
        return;
    }
    SendToTable(state_, id, data);
}

// At the end of a deal: what the operator said meanwhile, and that the table is closed.
void CTableMachine::ReleaseHeldTexts() {
    for (const auto& text : state_.heldTexts) {
        SendToTable(state_, GN_SERVER_TEXT, text);
    }
    state_.heldTexts.clear();
    if (state_.closing) {
        SendClosedText();
    }
}

void CTableMachine::CloseAfterDeal() {
    state_.closing = true;
    if (!state_.round.IsRunning() && !Settling()) {
        SendClosedText();
    }
}

void CTableMachine::SendClosedText() {
    LimitNote note;
    note.text = platform::Utf8ToGbk("这一桌已由管理员关闭，游戏结束。");
    SendToTable(state_, GN_SERVER_TEXT, note.Encode(GN_SERVER_TEXT));
}

// The table limits, checked before every deal; a table that hits one ends its game.
bool CTableMachine::CheckLimits() {
    if (state_.closing) {
        SendClosedText();
        return false;
    }
    if (!config_.openHours.IsOpenNow()) {
        LimitNote note;
        note.periods = config_.openHours.Periods();
        SendToTable(state_, GN_TIME_WINDOW, note.Encode(GN_TIME_WINDOW));
        return false;
    }
    for (const TableSeat& s : state_.seats) {
        LimitNote note;
        note.userId = s.user.user_id;
        int32_t id = 0;
        if (s.user.silver < config_.minSilver) {
            id = GN_SILVER_SHORT;
        } else if (s.user.points < config_.minPoints) {
            id = GN_POINTS_SHORT;
        } else if (s.user.points > config_.maxPoints) {
            id = GN_POINTS_OVER;
        } else if (config_.maxPlayerRounds > 0 && s.rounds >= config_.maxPlayerRounds) {
            id = GN_PLAYER_ROUNDS_OVER;
            note.limit = config_.maxPlayerRounds;
        }
        if (id != 0) {
            SendToTable(state_, id, note.Encode(id));
            return false;
        }
    }
    if (config_.maxTableRounds > 0 && state_.tableRounds >= config_.maxTableRounds) {
        LimitNote note;
        note.limit = config_.maxTableRounds;
        SendToTable(state_, GN_TABLE_ROUNDS_OVER, note.Encode(GN_TABLE_ROUNDS_OVER));
        return false;
    }
    return true;
}

// A random-seat room: the five players change chairs before the deal, each taking his own
// standing, score board and watch permissions along; watchers keep the chair they watch.
void CTableMachine::Reseat(uint64_t seed) {
    std::array<int32_t, rules::kChairs> to{};
    for (int c = 0; c < rules::kChairs; ++c) {
        to[static_cast<size_t>(c)] = c;
    }
    std::mt19937_64 random(seed ^ 0x5bd1e9955bd1e995ULL);
    std::shuffle(to.begin(), to.end(), random);
    std::array<TableSeat, rules::kChairs> seats{};
    std::array<int32_t, rules::kChairs> last{};
    std::array<int32_t, rules::kChairs> total{};
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto from = static_cast<size_t>(c);
        const auto k = static_cast<size_t>(to[from]);
        seats[k] = std::move(state_.seats[from]);
        last[k] = state_.lastScores[from];
        total[k] = state_.totalScores[from];
    }
    state_.seats = std::move(seats);
    state_.lastScores = last;
    state_.totalScores = total;
    // The lobby hears of the moves at once, before the deal's state (its rosters follow the
    // moves); the store's copy, for a server started again, follows them.
    std::vector<SeatMove> moves;
    for (int c = 0; c < rules::kChairs; ++c) {
        TableSeat& s = state_.Seat(c);
        if (s.conn) {
            s.conn->Identity().chairNo = c;
        }
        if (s.Empty()) {
            continue;
        }
        // A player who comes back enters at his new chair, with the secret he holds.
        if (!server_.Seats().MoveLater(s.user.user_id, state_.tableNo, c, CountStoreFailure())) {
            server_.Counters().storeFailures++;
        }
        moves.push_back({s.user.user_id, state_.tableNo, c});
    }
    server_.ReportSeatsMoved(moves);
}

// GN_GAME_START, or in a random-seat room GN_RANDOM_SEAT with the new seating before it.
void CTableMachine::SendGameStart(const std::shared_ptr<CClientConnection>& conn, int32_t chair,
                                  bool watcher, int32_t viewerId) {
    GameStartNote start;
    const auto values = GameStartValues(state_, config_, chair, watcher, viewerId);
    std::copy(values.begin(), values.end(), start.values.begin());
    if (config_.randomSeats == 0) {
        conn->SendNotify(GN_GAME_START, start.Encode());
        return;
    }
    RandomSeatNote note;
    note.tableNo = state_.tableNo;
    for (int c = 0; c < rules::kChairs; ++c) {
        const UserRecord& u = state_.Seat(c).user;
        note.userIds.push_back(u.user_id);
        note.players.push_back(PlayerEntry(u, state_.tableNo, c));
    }
    note.gameStart = start;
    note.hasGameStart = true;
    conn->SendNotify(GN_RANDOM_SEAT, note.Encode());
}

void CTableMachine::StartDeal() {
    state_.noPartner = false;
    const uint64_t seed = server_.NextSeed();
    if (config_.randomSeats != 0) {
        Reseat(seed);
    }
    state_.banker = state_.banker < 0 ? rules::DrawFirstBanker(seed ^ 0x9e3779b97f4a7c15ULL)
                                      : rules::NextBanker(state_.banker, state_.lastFlags);
    if (!state_.round.Start(seed, state_.banker)) {
        return;
    }
    ++state_.gameNo;
    state_.exitVotes.clear();
    state_.moves.clear();
    state_.dealtHands = state_.round.AllHands();
    state_.dealStarted = std::chrono::steady_clock::now();
    server_.Counters().dealsStarted++;
    for (int c = 0; c < rules::kChairs; ++c) {
        TableSeat& s = state_.Seat(c);
        s.ready = false;
        s.timeouts = 0;
        s.exitRequestsUsed = 0;
        s.autoPlay = false;
        if (s.conn) {
            SendGameStart(s.conn, c, false, s.user.user_id);
        }
    }
    for (TableWatcher& w : state_.watchers) {
        SendGameStart(w.conn, w.chair, true, w.user.user_id);
    }
    ReportState();
    const uint64_t generation = ++timerGeneration_;
    decisionTimer_.expires_after(std::chrono::milliseconds(config_.decisionMs));
    decisionTimer_.async_wait([this, generation](const asio::error_code& ec) {
        if (!ec && generation == timerGeneration_ && state_.round.IsRunning() &&
            state_.round.InDecision()) {
            state_.round.EndDecision();
            EndDecision();
        }
    });
}

// A lead that arrives as the window closes is taken even when the window's timer has not
// fired yet (a busy machine runs it late): the clients' windows close by the clock.
void CTableMachine::EndDecisionWhenDue() {
    if (state_.round.IsRunning() && state_.round.InDecision() &&
        std::chrono::steady_clock::now() >=
            state_.dealStarted + std::chrono::milliseconds(config_.decisionMs)) {
        state_.round.EndDecision();
        EndDecision();
    }
}

// The black-five window is over: everyone may play, the banker leads.
void CTableMachine::EndDecision() {
    decisionTimer_.cancel();
    SendToTable(state_, GN_AUTO_PLAY_ALLOWED, {});
    ArmTurnTimer();
}

// A client's play or pass on behalf of another chair. Honoured only while a deal runs, for the
// chair on turn, never the asker's own, and only once that chair's time is up: the server then
// makes the chair's timeout move itself. The asker gets no reply either way.
void CTableMachine::ActForSilentChair(int32_t own, int32_t chair) {
    if (!state_.round.IsRunning() || chair != state_.round.CurrentChair() || chair == own ||
        std::chrono::steady_clock::now() < state_.turnDeadline) {
        return;
    }
    rules::TurnResult result;
    if (state_.round.ActForTimeout(chair, result) == rules::RR_OK) {
        AfterTurn(result, nullptr);
    }
}

// Tells the table what a turn did (the actor learnt it from his reply) and moves on.
void CTableMachine::AfterTurn(const rules::TurnResult& r, CClientConnection* actor) {
    state_.moves.push_back(MoveLine(r));
    if (r.passed) {
        PassedNote note;
        note.chair = r.chair;
        note.nextChair = r.nextChair;
        note.nextLeads = r.nextLeads ? 1 : 0;
        SendToTable(state_, GN_PASSED, note.Encode(), actor);
    } else {
        CardsPlayedNote note;
        note.chair = r.chair;
        note.nextChair = r.nextChair;
        note.nextLeads = r.nextLeads ? 1 : 0;
        note.cardsLeft = r.cardsLeft;
        note.clearOthers = r.ledTrick ? 1 : 0;
        note.repaintAll = 0;
        note.cards.assign(r.cards.begin(), r.cards.begin() + r.count);
        SendToTable(state_, GN_CARDS_PLAYED, note.Encode(), actor);
    }
    if (r.settlementFlags != 0 || state_.round.IsOver()) {
        SettleDeal();
        return;
    }
    ArmTurnTimer();
}

void CTableMachine::ArmTurnTimer() {
    if (state_.stopped || !state_.round.IsRunning() || state_.round.InDecision()) {
        return;
    }
    const int32_t chair = state_.round.CurrentChair();
    if (chair < 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    state_.turnDeadline = now + std::chrono::seconds(config_.turnSeconds);
    if (state_.moves.empty()) {
        // The banker's first turn: the clients count it from the deal start with the
        // black-five wait (the window after the deal animation) added.
        const auto wait =
            std::chrono::milliseconds(std::max(0, config_.decisionMs - rules::kDealAnimationMs));
        state_.turnDeadline =
            std::max(state_.turnDeadline,
                     state_.dealStarted + std::chrono::seconds(config_.turnSeconds) + wait);
    }
    const TableSeat& s = state_.Seat(chair);
    // An absent player gets no turn limit: the server acts for him after the short delay.
    const auto actAt = s.conn ? state_.turnDeadline + std::chrono::seconds(config_.actDelaySeconds)
                              : now + std::chrono::seconds(config_.actDelaySeconds);
    turnGeneration_ = ++timerGeneration_;
    turnActAt_ = actAt;
    if (turnWaiting_ && turnTimer_.expiry() <= actAt) {
        return;  // that wait ends first and waits on to the new limit
    }
    turnTimer_.expires_at(actAt);
    WaitTurnTimer();
}

void CTableMachine::WaitTurnTimer() {
    turnWaiting_ = true;
    const uint64_t wait = ++turnWait_;
    turnTimer_.async_wait([this, wait](const asio::error_code& ec) {
        if (ec || wait != turnWait_) {
            return;
        }
        turnWaiting_ = false;
        if (turnGeneration_ != timerGeneration_ || state_.stopped) {
            return;  // the limit was taken back (a decision, the deal's end)
        }
        if (std::chrono::steady_clock::now() < turnActAt_) {
            turnTimer_.expires_at(turnActAt_);
            WaitTurnTimer();
            return;
        }
        OnTurnTimer(turnGeneration_);
    });
}

void CTableMachine::CancelTurnTimer() {
    turnTimer_.cancel();
    turnWaiting_ = false;
    ++turnWait_;
}

void CTableMachine::OnTurnTimer(uint64_t generation) {
    if (generation != timerGeneration_ || !state_.round.IsRunning()) {
        return;
    }
    const int32_t chair = state_.round.CurrentChair();
    rules::TurnResult result;
    if (state_.round.ActForTimeout(chair, result) != rules::RR_OK) {
        return;
    }
    state_.Seat(chair).timeouts++;
    AfterTurn(result, nullptr);
}

void CTableMachine::SettleDeal() {
    CancelTurnTimer();
    decisionTimer_.cancel();
    ++timerGeneration_;
    settlement_.Post([this](SettleOutcome outcome) {
        asio::post(turnTimer_.get_executor(), [this, outcome = std::move(outcome)]() mutable {
            FinishSettlement(std::move(outcome));
        });
    });
}

void CTableMachine::FinishSettlement(SettleOutcome outcome) {
    const std::optional<SettledDeal> told = settlement_.Apply(std::move(outcome));
    if (!told) {
        return;
    }
    if (told->largestHand) {
        SendToTable(state_, GN_HAND_SHOWN, told->largestHand->Encode());
    }
    SendToTable(state_, GN_GAME_RESULT, told->result.Encode());
    SendToTable(state_, GN_SCORES, told->scores.Encode());
    if (!told->stored) {
        LimitNote text;
        text.text = platform::Utf8ToGbk("本局结果未能记录，本局作废。");
        SendToTable(state_, GN_SERVER_TEXT, text.Encode(GN_SERVER_TEXT));
    }
    state_.round = rules::CRound();
    ReleaseHeldTexts();
    DropOfflineSeats();
    ReportState();
}

}  // namespace kelt::server
