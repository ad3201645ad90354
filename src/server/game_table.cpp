#include "server/game_table.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/records/notifications.h"
#include "protocol/records/player_info.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "server/client_connection.h"
#include "server/deal_replay.h"
#include "server/game_server.h"
#include "server/server_config.h"
#include "standing/levels.h"

namespace kelt::server {

using namespace kelt::protocol;

namespace {

constexpr size_t kStatusSize = 260;
constexpr int32_t kStatusRunning = 1;
constexpr int32_t kStatusTrickOnTable = 512;

protocol::NetPlayerInfo ToEntry(const UserRecord& u, int32_t table, int32_t chair) {
    NetPlayerInfo e;
    e.SetUserId(u.user_id);
    e.SetTableNo(table);
    e.SetChairNo(chair);
    e.SetPortraitId(u.portrait);
    e.SetUserName(platform::Utf8ToGbk(u.name));
    e.SetNickname(platform::Utf8ToGbk(u.nickname));
    e.SetSilver(u.silver);
    e.SetLevelId(u.level);
    e.SetPoints(u.points);
    e.SetBrokenConnections(u.broken);
    e.SetGamesWon(u.wins);
    e.SetGamesLost(u.losses);
    e.SetGamesDrawn(u.draws);
    e.SetExperienceSeconds(u.experience_seconds);
    return e;
}

std::array<uint8_t, 16> LevelField(int32_t level) {
    std::array<uint8_t, 16> field{};
    platform::PutUtf8AsGbkField(field, standing::LevelName(level));
    return field;
}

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

CGameTable::CGameTable(CGameServer& server, int32_t tableNo, asio::io_context& io)
    : server_(server),
      config_(server.Config()),
      tableNo_(tableNo),
      turnTimer_(io),
      decisionTimer_(io) {}

void CGameTable::Stop() {
    stopped_ = true;
    CancelTurnTimer();
    decisionTimer_.cancel();
}

// ---------------------------------------------------------------- sending

namespace {
// Encoded notifications of one thread, kept for the next: their buffers keep their room.
struct EncodingPool {
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>> entries;
    bool inUse = false;
};
thread_local EncodingPool tEncodingPool;

// The encodings of one notification, one for each key among its receivers (seated users each
// have their own; on an open table all share one), so a key is used only once per message.
// A broadcast made while another is under way (a send that drops a client who then leaves)
// encodes into buffers of its own.
class NotificationEncodings {
public:
    NotificationEncodings(int32_t id, const std::vector<uint8_t>& data)
        : pooled_(!tEncodingPool.inUse), entries_(pooled_ ? tEncodingPool.entries : own_) {
        tEncodingPool.inUse = true;
        record_.header.SetRequestId(id);
        record_.data = data;
    }
    ~NotificationEncodings() {
        if (pooled_) {
            tEncodingPool.inUse = false;
        }
    }
    NotificationEncodings(const NotificationEncodings&) = delete;
    NotificationEncodings& operator=(const NotificationEncodings&) = delete;

    // Valid until the next call.
    const net::CNxlBuffer* For(const net::CNxlCodec* codec) {
        if (!codec) {
            return nullptr;
        }
        for (size_t i = 0; i < used_; ++i) {
            if (entries_[i].first == codec) {
                return &entries_[i].second;
            }
        }
        if (used_ == entries_.size()) {
            entries_.emplace_back();
        }
        auto& [known, encoded] = entries_[used_];
        if (!net::EncodeMessage(record_, *codec, encoded)) {
            return nullptr;
        }
        known = codec;
        ++used_;
        return &encoded;
    }

private:
    net::MessageRecord record_;
    const bool pooled_;
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>> own_;
    std::vector<std::pair<const net::CNxlCodec*, net::CNxlBuffer>>& entries_;
    size_t used_ = 0;
};
}  // namespace

void CGameTable::SendToPlayers(int32_t id, const std::vector<uint8_t>& data,
                               const CClientConnection* except) {
    Broadcast(id, data, except, false);
}

void CGameTable::SendToTable(int32_t id, const std::vector<uint8_t>& data,
                             const CClientConnection* except) {
    Broadcast(id, data, except, true);
}

void CGameTable::Broadcast(int32_t id, const std::vector<uint8_t>& data,
                           const CClientConnection* except, bool watchersToo) {
    NotificationEncodings encodings(id, data);
    auto send = [&](const std::shared_ptr<CClientConnection>& conn) {
        if (!conn || conn.get() == except) {
            return;
        }
        if (const net::CNxlBuffer* encoded = encodings.For(conn->Codec())) {
            conn->SendEncoded(*encoded);
        }
    };
    for (Seat& s : seats_) {
        send(s.conn);
    }
    if (watchersToo) {
        for (Watcher& w : watchers_) {
            send(w.conn);
        }
    }
}

// ---------------------------------------------------------------- entering and leaving

int32_t CGameTable::Enter(const std::shared_ptr<CClientConnection>& conn, const UserRecord& user,
                          int32_t chair, bool watcher, std::vector<uint8_t>* reply) {
    if (chair < 0 || chair >= rules::kChairs) {
        return GE_ENTER_FAILED;
    }
    SessionIdentity& id = conn->Identity();
    if (watcher) {
        if (seats_[static_cast<size_t>(chair)].Empty()) {
            return GE_NOT_READY_TO_WATCH;
        }
        auto same = std::find_if(watchers_.begin(), watchers_.end(),
                                 [&](const Watcher& w) { return w.user.user_id == user.user_id; });
        if (same != watchers_.end()) {
            if (same->conn && same->conn.get() != conn.get()) {
                auto old = std::move(same->conn);
                old->Identity().entered = false;
                old->Close(true);
            }
            same->conn = conn;
            same->chair = chair;
        } else {
            if (static_cast<int>(watchers_.size()) >= config_.maxWatchers) {
                return GE_NO_WATCHER_SEAT;
            }
            watchers_.push_back({conn, user, chair});
        }
        id = {user.user_id, tableNo_, chair, true, true};
        *reply = StatusBlock(chair, true);
        if (!round_.IsRunning()) {
            SendReadyMarksAfterReply(conn);
        }
        return GE_ENTER_OK;
    }
    Seat& seat = seats_[static_cast<size_t>(chair)];
    if (!seat.Empty() && seat.user.user_id != user.user_id) {
        return GE_ENTER_FAILED;
    }
    // A user may hold only one chair of the table.
    for (int c = 0; c < rules::kChairs; ++c) {
        if (c != chair && seats_[static_cast<size_t>(c)].user.user_id == user.user_id) {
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
        seat = Seat{};
        seat.user = user;
    }
    seat.conn = conn;
    id = {user.user_id, tableNo_, chair, false, true};
    if (round_.IsRunning()) {
        *reply = StatusBlock(chair, false);
        if (round_.CurrentChair() == chair) {
            ArmTurnTimer();  // back to the full turn limit now that he is here again
        }
    } else {
        reply->clear();
        if (!returning) {
            SendToTable(GN_PLAYER_ENTERED, ToBytes(ToEntry(user, tableNo_, chair).Bytes()),
                        conn.get());
        }
        SendReadyMarksAfterReply(conn);
    }
    return GE_ENTER_OK;
}

void CGameTable::SendReadyMarksAfterReply(const std::shared_ptr<CClientConnection>& conn) {
    // Who pressed start before this client came in only ever heard of it as a relayed
    // GR_START_GAME; the newcomer gets the same notes, queued behind his enter reply so that
    // they reach a client that has entered.
    std::weak_ptr<CClientConnection> weak = conn;
    asio::post(turnTimer_.get_executor(), [this, weak] {
        const auto target = weak.lock();
        if (!target || !target->IsOpen() || stopped_ || round_.IsRunning()) {
            return;
        }
        for (int c = 0; c < rules::kChairs; ++c) {
            const Seat& s = seats_[static_cast<size_t>(c)];
            if (s.Empty() || !s.ready || s.conn.get() == target.get()) {
                continue;
            }
            SeatRequest note;
            note.seat = {s.user.user_id, config_.roomId, tableNo_, c};
            target->SendNotify(GR_START_GAME, note.Encode());
        }
    });
}

void CGameTable::OnDisconnect(CClientConnection& conn) {
    for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
        if (it->conn.get() == &conn) {
            UserValueNote note;
            note.value = it->user.user_id;
            watchers_.erase(it);
            SendToTable(GN_WATCHER_LEFT, note.Encode());
            return;
        }
    }
    for (int c = 0; c < rules::kChairs; ++c) {
        Seat& s = seats_[static_cast<size_t>(c)];
        if (s.conn.get() != &conn) {
            continue;
        }
        s.conn.reset();
        if (round_.IsRunning() || settling_) {
            // The deal goes on with the server acting for him; he may come back and resume.
            server_.Store().PostBrokenConnection(s.user.user_id);
            s.user.broken += 1;
            if (round_.CurrentChair() == c) {
                ArmTurnTimer();
            }
        } else {
            RemoveSeat(c);
        }
        return;
    }
}

void CGameTable::RemoveSeat(int32_t chair) {
    Seat& s = seats_[static_cast<size_t>(chair)];
    if (s.Empty()) {
        return;
    }
    const int32_t userId = s.user.user_id;
    auto conn = std::move(s.conn);
    s = Seat{};
    if (conn) {
        conn->Identity().entered = false;
    }
    AnnounceLeaver(chair, userId, conn.get());
    ReportState();
}

// The others hear that the chair's player left; its watchers have nothing left to watch.
void CGameTable::AnnounceLeaver(int32_t chair, int32_t userId, const CClientConnection* leaver) {
    PlayerLeftNote note;
    note.userId = userId;
    note.chairNo = chair;
    note.tableNo = tableNo_;
    SendToTable(GN_PLAYER_LEFT, note.Encode(), leaver);
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if (it->chair == chair) {
            if (it->conn) {
                it->conn->SendNotify(GN_LEAVE_NOW, {});
            }
            it = watchers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CGameTable::DropOfflineSeats() {
    for (int c = 0; c < rules::kChairs; ++c) {
        Seat& s = seats_[static_cast<size_t>(c)];
        if (!s.Empty() && !s.conn) {
            RemoveSeat(c);
        }
    }
}

void CGameTable::ForceOut(int32_t chair, bool forced) {
    Seat& s = seats_[static_cast<size_t>(chair)];
    PlayerQuitNote note;
    note.chairNo = chair;
    note.forced = forced ? 1 : 0;
    if (forced) {
        const int32_t points = -config_.forcedQuitUnits * config_.basePoints;
        const int32_t silver = -config_.forcedQuitUnits * config_.baseSilver;
        UserRecord updated;
        if (server_.Store().ApplyPenalty(s.user.user_id, points, silver, &updated)) {
            note.pointsChange = points;
            note.silverChange = silver;
            s.user = updated;
        } else {
            server_.Counters().storeFailures++;
        }
    }
    // The deal is over for everyone: the others' clients end the table's game on this.
    CancelTurnTimer();
    decisionTimer_.cancel();
    ++timerGeneration_;
    round_ = rules::CRound();
    server_.Counters().dealsAborted++;
    exitVotes_.clear();
    SendToTable(GN_PLAYER_QUIT, note.Encode(), s.conn.get());
    ReleaseHeldTexts();
    for (Seat& other : seats_) {
        other.ready = false;
        other.autoPlay = false;
    }
    RemoveSeat(chair);
    DropOfflineSeats();
    ReportState();
}

int32_t CGameTable::OnLeave(CClientConnection& conn, const net::MessageRecord& request, bool ask,
                            std::vector<uint8_t>* reply) {
    EventRecord ev;
    if (!EventRecord::Decode(request.data, ev)) {
        return GE_REQUEST_FAILED;
    }
    const SessionIdentity& id = conn.Identity();
    if (id.watcher) {
        conn.Identity().entered = false;
        OnDisconnect(conn);
        ExpireTicket(id.userId);
        return GE_OK;
    }
    int32_t chair = id.chairNo;
    if (ev.subjectUserId != id.userId) {
        // Leaving for another player (he left in the hall) is allowed only for a chair whose
        // connection is already gone.
        chair = ev.value;
        if (chair < 0 || chair >= rules::kChairs) {
            return GE_REQUEST_FAILED;
        }
        Seat& s = seats_[static_cast<size_t>(chair)];
        if (s.user.user_id != ev.subjectUserId || s.conn) {
            return GE_REQUEST_FAILED;
        }
    }
    if (settling_) {
        return GE_KEEP_PLAYING;  // the deal is being stored: a moment
    }
    if (round_.IsRunning()) {
        if (ask) {
            return GE_KEEP_PLAYING;
        }
        ForceOut(chair, true);
        ExpireTicket(ev.subjectUserId);
        return GE_OK;
    }
    if (ask && config_.seatLockSeconds > 0) {
        ValueReply seconds;
        seconds.value = config_.seatLockSeconds;
        *reply = seconds.Encode();
        return GE_SEAT_LOCKED;
    }
    RemoveSeat(chair);
    ExpireTicket(ev.subjectUserId);
    return GE_OK;
}

// A user who has left holds no seat any more: his ticket and its secret are void, so that
// nobody comes back on them.
void CGameTable::ExpireTicket(int32_t userId) {
    if (!server_.Seats().Remove(userId)) {
        server_.Counters().storeFailures++;
    }
    server_.ReportTicketEnded(userId);
}

void CGameTable::ReportState(bool always) {
    TableState state;
    state.tableNo = tableNo_;
    state.playing = round_.IsRunning();
    for (const Seat& s : seats_) {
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

// ---------------------------------------------------------------- requests

int32_t CGameTable::Handle(CClientConnection& conn, const net::MessageRecord& request,
                           std::vector<uint8_t>* reply) {
    const SessionIdentity& id = conn.Identity();
    const int32_t requestId = request.RequestId();
    switch (requestId) {
        case GR_PULSE:
            return 0;
        case GR_QUERY_PLAYING: {
            ValueReply options;
            options.value = config_.roomOptions;
            *reply = options.Encode();
            return round_.IsRunning() ? GE_PLAYING : GE_OK;
        }
        case GR_GET_TABLE_STATUS:
            *reply = StatusBlock(id.chairNo, id.watcher);
            return GE_OK;
        case GR_CHAT: {
            ChatRecord chat;
            if (!ChatRecord::Decode(request.data, chat)) {
                return GE_REQUEST_FAILED;
            }
            SendToTable(GR_CHAT, chat.Encode(), &conn);
            return GE_OK;
        }
        case GR_CALL_PLAYER: {
            CallPlayerRecord call;
            if (!CallPlayerRecord::Decode(request.data, call)) {
                return GE_REQUEST_FAILED;
            }
            SendToTable(GR_CALL_PLAYER, call.Encode(), &conn);
            return GE_OK;
        }
        case GR_LEAVE_GAME:
            return OnLeave(conn, request, false, reply);
        case GR_ASK_LEAVE:
            return OnLeave(conn, request, true, reply);
        case GR_ASK_LOOK_CARDS:
            return OnAskLookCards(conn);
        case GR_DEAL_COURSE:
            return AnswerDealCourse(server_.Store(), id.userId, request, reply);
        default:
            break;
    }
    if (id.watcher) {
        return GE_REQUEST_FAILED;  // the rest is for seated players only
    }
    switch (requestId) {
        case GR_START_GAME:
            return OnStartGame(conn);
        case GR_PLAY_CARDS:
            return OnPlayCards(conn, request, reply);
        case GR_PASS:
            return OnPass(conn, request, reply);
        case GR_SHOW_BLACK_FIVE:
            return OnShowBlackFive(conn, request);
        case GR_AUTO_PLAY:
            return OnAutoPlay(conn, request);
        case GR_ASK_EXIT:
            return OnAskExit(conn, request);
        case GR_ANSWER_EXIT:
            return OnAnswerExit(conn, request);
        case GR_ANSWER_LOOK_CARDS:
            return OnAnswerLookCards(conn, request);
        default:
            return GE_UNSUPPORTED;
    }
}

int32_t CGameTable::OnStartGame(CClientConnection& conn) {
    const int32_t chair = conn.Identity().chairNo;
    Seat& seat = seats_[static_cast<size_t>(chair)];
    if (round_.IsRunning() || settling_) {
        return GE_PLAYING;
    }
    seat.ready = true;
    SeatRequest note;
    note.seat = {seat.user.user_id, config_.roomId, tableNo_, chair};
    SendToTable(GR_START_GAME, note.Encode(), &conn);
    if (config_.randomSeats != 0 && IsIdle()) {
        server_.SeatReadyPlayers();
    } else {
        StartIfReady();
    }
    ReportState();
    return GE_OK;
}

bool CGameTable::StartIfReady() {
    if (!CanStart() || !CheckLimits()) {
        return false;
    }
    StartDeal();
    return true;
}

std::vector<int32_t> CGameTable::ReadyChairs() const {
    std::vector<int32_t> chairs;
    for (int c = 0; c < rules::kChairs; ++c) {
        const Seat& s = seats_[static_cast<size_t>(c)];
        if (!s.Empty() && s.conn && s.ready) {
            chairs.push_back(c);
        }
    }
    return chairs;
}

std::array<bool, rules::kChairs> CGameTable::HeldChairs() {
    const std::array<int32_t, rules::kChairs> ticketed = server_.Seats().TableHolders(tableNo_);
    std::array<bool, rules::kChairs> held{};
    for (int c = 0; c < rules::kChairs; ++c) {
        const int32_t holder = ticketed[static_cast<size_t>(c)];
        const bool seatedHere = std::any_of(seats_.begin(), seats_.end(), [holder](const Seat& s) {
            return !s.Empty() && s.user.user_id == holder;
        });
        held[static_cast<size_t>(c)] =
            !seats_[static_cast<size_t>(c)].Empty() || (holder != 0 && !seatedHere);
    }
    return held;
}

bool CGameTable::TakenOnlyAt(const std::vector<int32_t>& chairs) {
    const auto held = HeldChairs();
    for (int c = 0; c < rules::kChairs; ++c) {
        if (held[static_cast<size_t>(c)] &&
            std::find(chairs.begin(), chairs.end(), c) == chairs.end()) {
            return false;
        }
    }
    return true;
}

bool CGameTable::HasNoPlayers() {
    return TakenOnlyAt({});
}

CGameTable::Seat CGameTable::TakeSeat(int32_t chair) {
    Seat seat = std::move(seats_[static_cast<size_t>(chair)]);
    seats_[static_cast<size_t>(chair)] = Seat{};
    seat.lookAllowed.clear();  // the watchers stay at this table
    lastScores_[static_cast<size_t>(chair)] = 0;
    totalScores_[static_cast<size_t>(chair)] = 0;
    AnnounceLeaver(chair, seat.user.user_id, seat.conn.get());
    ReportState();
    return seat;
}

void CGameTable::PlaceSeat(Seat seat) {
    const auto held = HeldChairs();
    for (int c = 0; c < rules::kChairs; ++c) {
        Seat& s = seats_[static_cast<size_t>(c)];
        if (!held[static_cast<size_t>(c)]) {
            if (seat.conn) {
                seat.conn->Identity().tableNo = tableNo_;
                seat.conn->Identity().chairNo = c;
            }
            s = std::move(seat);
            lastScores_[static_cast<size_t>(c)] = 0;
            totalScores_[static_cast<size_t>(c)] = 0;
            ReportState();
            return;
        }
    }
}

bool CGameTable::CanStart() const {
    return !settling_ && std::all_of(seats_.begin(), seats_.end(),
                                     [](const Seat& s) { return !s.Empty() && s.conn && s.ready; });
}

void CGameTable::Announce(int32_t id, const std::vector<uint8_t>& data) {
    if (id == GN_TABLE_FLAG) {
        noPartner_ = true;  // until the next deal: a client entering again is told in the status
    }
    if (id == GN_SERVER_TEXT && (round_.IsRunning() || settling_)) {
        heldTexts_.push_back(data);
        return;
    }
    SendToTable(id, data);
}

// At the end of a deal: what the operator said meanwhile, and that the table is closed.
void CGameTable::ReleaseHeldTexts() {
    for (const auto& text : heldTexts_) {
        SendToTable(GN_SERVER_TEXT, text);
    }
    heldTexts_.clear();
    if (closing_) {
        SendClosedText();
    }
}

void CGameTable::CloseAfterDeal() {
    closing_ = true;
    if (!round_.IsRunning() && !settling_) {
        SendClosedText();
    }
}

void CGameTable::SendClosedText() {
    LimitNote note;
    note.text = platform::Utf8ToGbk("这一桌已由管理员关闭，游戏结束。");
    SendToTable(GN_SERVER_TEXT, note.Encode(GN_SERVER_TEXT));
}

// The table limits, checked before every deal; a table that hits one ends its game.
bool CGameTable::CheckLimits() {
    if (closing_) {
        SendClosedText();
        return false;
    }
    if (!config_.openHours.IsOpenNow()) {
        LimitNote note;
        note.periods = config_.openHours.Periods();
        SendToTable(GN_TIME_WINDOW, note.Encode(GN_TIME_WINDOW));
        return false;
    }
    for (const Seat& s : seats_) {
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
            SendToTable(id, note.Encode(id));
            return false;
        }
    }
    if (config_.maxTableRounds > 0 && tableRounds_ >= config_.maxTableRounds) {
        LimitNote note;
        note.limit = config_.maxTableRounds;
        SendToTable(GN_TABLE_ROUNDS_OVER, note.Encode(GN_TABLE_ROUNDS_OVER));
        return false;
    }
    return true;
}

// A random-seat room: the five players change chairs before the deal, each taking his own
// standing, score board and watch permissions along; watchers keep the chair they watch.
void CGameTable::Reseat(uint64_t seed) {
    std::array<int32_t, rules::kChairs> to{};
    for (int c = 0; c < rules::kChairs; ++c) {
        to[static_cast<size_t>(c)] = c;
    }
    std::mt19937_64 random(seed ^ 0x5bd1e9955bd1e995ULL);
    std::shuffle(to.begin(), to.end(), random);
    std::array<Seat, rules::kChairs> seats{};
    std::array<int32_t, rules::kChairs> last{};
    std::array<int32_t, rules::kChairs> total{};
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto from = static_cast<size_t>(c);
        const auto k = static_cast<size_t>(to[from]);
        seats[k] = std::move(seats_[from]);
        last[k] = lastScores_[from];
        total[k] = totalScores_[from];
    }
    seats_ = std::move(seats);
    lastScores_ = last;
    totalScores_ = total;
    std::vector<SeatMove> moves;
    for (int c = 0; c < rules::kChairs; ++c) {
        Seat& s = seats_[static_cast<size_t>(c)];
        if (s.conn) {
            s.conn->Identity().chairNo = c;
        }
        if (s.Empty()) {
            continue;
        }
        // A player who comes back enters at his new chair, with the secret he holds.
        if (!server_.Seats().Move(s.user.user_id, tableNo_, c)) {
            server_.Counters().storeFailures++;
        }
        moves.push_back({s.user.user_id, tableNo_, c});
    }
    server_.ReportSeatsMoved(moves);
}

// GN_GAME_START, or in a random-seat room GN_RANDOM_SEAT with the new seating before it.
void CGameTable::SendGameStart(const std::shared_ptr<CClientConnection>& conn, int32_t chair,
                               bool watcher, int32_t viewerId) {
    GameStartNote start;
    const auto values = GameStartValues(chair, watcher, viewerId);
    std::copy(values.begin(), values.end(), start.values.begin());
    if (config_.randomSeats == 0) {
        conn->SendNotify(GN_GAME_START, start.Encode());
        return;
    }
    RandomSeatNote note;
    note.tableNo = tableNo_;
    for (int c = 0; c < rules::kChairs; ++c) {
        const UserRecord& u = seats_[static_cast<size_t>(c)].user;
        note.userIds.push_back(u.user_id);
        note.players.push_back(ToEntry(u, tableNo_, c));
    }
    note.gameStart = start;
    note.hasGameStart = true;
    conn->SendNotify(GN_RANDOM_SEAT, note.Encode());
}

void CGameTable::StartDeal() {
    noPartner_ = false;
    const uint64_t seed = server_.NextSeed();
    if (config_.randomSeats != 0) {
        Reseat(seed);
    }
    banker_ = banker_ < 0 ? rules::DrawFirstBanker(seed ^ 0x9e3779b97f4a7c15ULL)
                          : rules::NextBanker(banker_, lastFlags_);
    if (!round_.Start(seed, banker_)) {
        return;
    }
    ++gameNo_;
    exitVotes_.clear();
    moves_.clear();
    dealtHands_ = round_.AllHands();
    dealStarted_ = std::chrono::steady_clock::now();
    server_.Counters().dealsStarted++;
    for (int c = 0; c < rules::kChairs; ++c) {
        Seat& s = seats_[static_cast<size_t>(c)];
        s.ready = false;
        s.timeouts = 0;
        s.exitRequestsUsed = 0;
        s.autoPlay = false;
        if (s.conn) {
            SendGameStart(s.conn, c, false, s.user.user_id);
        }
    }
    for (Watcher& w : watchers_) {
        SendGameStart(w.conn, w.chair, true, w.user.user_id);
    }
    ReportState();
    const uint64_t generation = ++timerGeneration_;
    decisionTimer_.expires_after(std::chrono::milliseconds(config_.decisionMs));
    decisionTimer_.async_wait([this, generation](const asio::error_code& ec) {
        if (!ec && generation == timerGeneration_ && round_.IsRunning() && round_.InDecision()) {
            round_.EndDecision();
            EndDecision();
        }
    });
}

// A lead that arrives as the window closes is taken even when the window's timer has not
// fired yet (a busy machine runs it late): the clients' windows close by the clock.
void CGameTable::EndDecisionWhenDue() {
    if (round_.IsRunning() && round_.InDecision() &&
        std::chrono::steady_clock::now() >=
            dealStarted_ + std::chrono::milliseconds(config_.decisionMs)) {
        round_.EndDecision();
        EndDecision();
    }
}

// The black-five window is over: everyone may play, the banker leads.
void CGameTable::EndDecision() {
    decisionTimer_.cancel();
    SendToTable(GN_AUTO_PLAY_ALLOWED, {});
    ArmTurnTimer();
}

int32_t CGameTable::OnShowBlackFive(CClientConnection& conn, const net::MessageRecord& request) {
    ShowBlackFiveRecord rec;
    if (!ShowBlackFiveRecord::Decode(request.data, rec)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    // An answer may arrive just after the window closed (the holder's clock starts when his
    // deal start arrives): it still counts while nobody has played.
    const bool inWindow = round_.InDecision();
    if (round_.ShowBlackFive(chair, rec.show != 0) != rules::RR_OK) {
        return GE_REQUEST_FAILED;
    }
    if (rec.show != 0) {
        ShowBlackFiveRecord note;
        note.seat = {conn.Identity().userId, config_.roomId, tableNo_, chair};
        note.show = 1;
        SendToTable(GR_SHOW_BLACK_FIVE, note.Encode(), &conn);
        decisionTimer_.cancel();
        ArmTurnTimer();
    } else if (inWindow) {
        EndDecision();
    }
    return GE_OK;
}

int32_t CGameTable::OnAutoPlay(CClientConnection& conn, const net::MessageRecord& request) {
    AutoPlayRecord rec;
    if (!AutoPlayRecord::Decode(request.data, rec)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    seats_[static_cast<size_t>(chair)].autoPlay = rec.on != 0;
    AutoPlayRecord note;
    note.seat = {conn.Identity().userId, config_.roomId, tableNo_, chair};
    note.on = rec.on != 0 ? 1 : 0;
    SendToTable(GR_AUTO_PLAY, note.Encode(), &conn);
    return GE_OK;
}

int32_t CGameTable::OnPlayCards(CClientConnection& conn, const net::MessageRecord& request,
                                std::vector<uint8_t>* reply) {
    PlayCardsRequest play;
    if (!PlayCardsRequest::Decode(request.data, play) || play.cards.size() > rules::kMaxHand) {
        return GE_REQUEST_FAILED;
    }
    const int32_t own = conn.Identity().chairNo;
    EndDecisionWhenDue();
    rules::TurnResult result;
    if (play.event.flag != 0) {
        ActForSilentChair(own, play.event.value);
        return 0;
    }
    const int32_t rc =
        round_.Play(own, play.cards.data(), static_cast<int>(play.cards.size()), result);
    if (rc == rules::RR_NOT_RUNNING || rc == rules::RR_BAD_CHAIR) {
        return GE_REQUEST_FAILED;
    }
    if (rc != rules::RR_OK) {
        PlayRejectedReply rejected;
        const rules::Hand& hand = round_.HandOf(own);
        for (int i = 0; i < round_.HandCount(own); ++i) {
            rejected.hand.push_back(hand[static_cast<size_t>(i)]);
        }
        *reply = rejected.Encode();
        return GE_PLAY_REJECTED;
    }
    TurnReply turn;
    turn.nextChair = result.nextChair;
    turn.flag = result.nextLeads ? 1 : 0;
    *reply = turn.Encode();
    seats_[static_cast<size_t>(own)].timeouts = 0;
    AfterTurn(result, &conn);
    return GE_OK;
}

int32_t CGameTable::OnPass(CClientConnection& conn, const net::MessageRecord& request,
                           std::vector<uint8_t>* reply) {
    EventRecord ev;
    if (!EventRecord::Decode(request.data, ev)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t own = conn.Identity().chairNo;
    rules::TurnResult result;
    if (ev.flag != 0) {
        ActForSilentChair(own, ev.value);
        return 0;
    }
    if (round_.Pass(own, result) != rules::RR_OK) {
        return GE_REQUEST_FAILED;
    }
    TurnReply turn;
    turn.nextChair = result.nextChair;
    turn.flag = result.nextLeads ? 1 : 0;
    *reply = turn.Encode();
    seats_[static_cast<size_t>(own)].timeouts = 0;
    AfterTurn(result, &conn);
    return GE_OK;
}

// A client's play or pass on behalf of another chair. Honoured only while a deal runs, for the
// chair on turn, never the asker's own, and only once that chair's time is up: the server then
// makes the chair's timeout move itself. The asker gets no reply either way.
void CGameTable::ActForSilentChair(int32_t own, int32_t chair) {
    if (!round_.IsRunning() || chair != round_.CurrentChair() || chair == own ||
        std::chrono::steady_clock::now() < turnDeadline_) {
        return;
    }
    rules::TurnResult result;
    if (round_.ActForTimeout(chair, result) == rules::RR_OK) {
        AfterTurn(result, nullptr);
    }
}

// Tells the table what a turn did (the actor learnt it from his reply) and moves on.
void CGameTable::AfterTurn(const rules::TurnResult& r, CClientConnection* actor) {
    moves_.push_back(MoveLine(r));
    if (r.passed) {
        PassedNote note;
        note.chair = r.chair;
        note.nextChair = r.nextChair;
        note.nextLeads = r.nextLeads ? 1 : 0;
        SendToTable(GN_PASSED, note.Encode(), actor);
    } else {
        CardsPlayedNote note;
        note.chair = r.chair;
        note.nextChair = r.nextChair;
        note.nextLeads = r.nextLeads ? 1 : 0;
        note.cardsLeft = r.cardsLeft;
        note.clearOthers = r.ledTrick ? 1 : 0;
        note.repaintAll = 0;
        note.cards.assign(r.cards.begin(), r.cards.begin() + r.count);
        SendToTable(GN_CARDS_PLAYED, note.Encode(), actor);
    }
    if (r.settlementFlags != 0 || round_.IsOver()) {
        SettleDeal();
        return;
    }
    ArmTurnTimer();
}

void CGameTable::ArmTurnTimer() {
    if (stopped_ || !round_.IsRunning() || round_.InDecision()) {
        return;
    }
    const int32_t chair = round_.CurrentChair();
    if (chair < 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    turnDeadline_ = now + std::chrono::seconds(config_.turnSeconds);
    if (moves_.empty()) {
        // The banker's first turn: the clients count it from the deal start with the
        // black-five wait (the window after the deal animation) added.
        const auto wait =
            std::chrono::milliseconds(std::max(0, config_.decisionMs - rules::kDealAnimationMs));
        turnDeadline_ = std::max(turnDeadline_,
                                 dealStarted_ + std::chrono::seconds(config_.turnSeconds) + wait);
    }
    const Seat& s = seats_[static_cast<size_t>(chair)];
    // An absent player gets no turn limit: the server acts for him after the short delay.
    const auto actAt = s.conn ? turnDeadline_ + std::chrono::seconds(config_.actDelaySeconds)
                              : now + std::chrono::seconds(config_.actDelaySeconds);
    turnGeneration_ = ++timerGeneration_;
    turnActAt_ = actAt;
    if (turnWaiting_ && turnTimer_.expiry() <= actAt) {
        return;  // that wait ends first and waits on to the new limit
    }
    turnTimer_.expires_at(actAt);
    WaitTurnTimer();
}

void CGameTable::WaitTurnTimer() {
    turnWaiting_ = true;
    const uint64_t wait = ++turnWait_;
    turnTimer_.async_wait([this, wait](const asio::error_code& ec) {
        if (ec || wait != turnWait_) {
            return;
        }
        turnWaiting_ = false;
        if (turnGeneration_ != timerGeneration_ || stopped_) {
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

void CGameTable::CancelTurnTimer() {
    turnTimer_.cancel();
    turnWaiting_ = false;
    ++turnWait_;
}

void CGameTable::OnTurnTimer(uint64_t generation) {
    if (generation != timerGeneration_ || !round_.IsRunning()) {
        return;
    }
    const int32_t chair = round_.CurrentChair();
    rules::TurnResult result;
    if (round_.ActForTimeout(chair, result) != rules::RR_OK) {
        return;
    }
    seats_[static_cast<size_t>(chair)].timeouts++;
    AfterTurn(result, nullptr);
}

void CGameTable::SettleDeal() {
    CancelTurnTimer();
    decisionTimer_.cancel();
    ++timerGeneration_;
    const rules::RoundResult& result = round_.Result();
    const auto seconds = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - dealStarted_)
                                                  .count());
    auto settling = std::make_unique<Settling>();
    std::vector<SeatOutcome>& outcomes = settling->outcomes;
    int32_t unitSum = 0;
    for (int c = 0; c < rules::kChairs; ++c) {
        const Seat& s = seats_[static_cast<size_t>(c)];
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
    GameResultNote& note = settling->note;
    note.flags = result.flags;
    note.chairCount = rules::kChairs;
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        note.pointsBefore[k] = seats_[k].user.points;
        note.silverBefore[k] = seats_[k].user.silver;
        note.pointsChange[k] = outcomes[k].points;
        note.silverChange[k] = outcomes[k].silver;
        for (int i = 0; i < rules::kMaxHand; ++i) {
            note.hands[k][static_cast<size_t>(i)] = result.hands[k][static_cast<size_t>(i)];
        }
        note.boardLast[k] = lastScores_[k];
        note.boardTotal[k] = totalScores_[k];
    }
    note.firstOutChair = result.finished > 0 ? result.finishOrder[0] : -1;
    settling->flags = result.flags;
    settling->gameNo = gameNo_;
    settling->hands = result.hands;

    DealSettlement deal;
    deal.room_id = config_.roomId;
    deal.table_no = tableNo_;
    deal.game_no = gameNo_;
    deal.flags = result.flags;
    deal.outcomes = outcomes;
    DealCourse& course = deal.course.emplace();
    course.banker = round_.Banker();
    course.finishOrder.assign(result.finishOrder.begin(),
                              result.finishOrder.begin() + std::max(result.finished, 0));
    course.moves = std::move(moves_);
    moves_.clear();
    for (int c = 0; c < rules::kChairs; ++c) {
        for (int32_t code : dealtHands_[static_cast<size_t>(c)]) {
            if (code >= 0) {
                course.hands[static_cast<size_t>(c)].push_back(code);
            }
        }
    }
    settlement_ = std::move(settling);
    settling_ = true;
    // The deal is settled once it is stored; only then is it announced. The table goes on
    // meanwhile (the store's threads take it), and hears the outcome on its own thread.
    server_.Store().PostSettle(std::move(deal), [this](SettleOutcome outcome) {
        asio::post(turnTimer_.get_executor(), [this, outcome = std::move(outcome)]() mutable {
            FinishSettlement(std::move(outcome));
        });
    });
}

void CGameTable::FinishSettlement(SettleOutcome outcome) {
    if (!settling_ || !settlement_) {
        return;
    }
    const std::unique_ptr<Settling> settling = std::move(settlement_);
    settling_ = false;
    std::vector<SeatOutcome>& outcomes = settling->outcomes;
    GameResultNote& note = settling->note;
    const bool stored = outcome.stored && outcome.updated.size() == outcomes.size();
    if (stored) {
        server_.Counters().dealsSettled++;
        for (size_t k = 0; k < outcomes.size(); ++k) {
            // A chair left while the deal was being stored keeps no record of it.
            Seat& s = seats_[k];
            if (s.user.user_id == outcome.updated[k].user_id) {
                s.user = outcome.updated[k];
            }
        }
    } else {
        // The store could not take the deal even after its retries: the deal is void, and the
        // table sees no changes that the store does not hold.
        server_.Counters().storeFailures++;
        for (int c = 0; c < rules::kChairs; ++c) {
            const auto k = static_cast<size_t>(c);
            outcomes[k].points = 0;
            outcomes[k].silver = 0;
            note.pointsChange[k] = 0;
            note.silverChange[k] = 0;
        }
    }
    ScoresNote scores;
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        const UserRecord& u = seats_[k].user;
        note.levelId[k] = u.level;
        note.levelName[k] = LevelField(u.level);
        ScoresNote::Entry e;
        e.userId = u.user_id;
        e.points = u.points;
        e.silver = u.silver;
        e.levelId = u.level;
        e.levelName = LevelField(u.level);
        scores.entries.push_back(e);
        lastScores_[k] = outcomes[k].points;
        totalScores_[k] += outcomes[k].points;
        seats_[k].rounds++;
        seats_[k].ready = false;
        seats_[k].autoPlay = false;
    }
    lastFlags_ = settling->flags;
    ++tableRounds_;
    exitVotes_.clear();
    if (!stored) {
        std::fprintf(stderr, "kelt-server: table %d deal %d void: not stored\n", tableNo_,
                     settling->gameNo);
    } else if (config_.verbose) {
        std::fprintf(stderr, "kelt-server: table %d deal %d settled, flags 0x%x\n", tableNo_,
                     settling->gameNo, static_cast<unsigned>(settling->flags));
    }
    ShowLargestHand(settling->hands);
    SendToTable(GN_GAME_RESULT, note.Encode());
    SendToTable(GN_SCORES, scores.Encode());
    if (!stored) {
        LimitNote text;
        text.text = platform::Utf8ToGbk("本局结果未能记录，本局作废。");
        SendToTable(GN_SERVER_TEXT, text.Encode(GN_SERVER_TEXT));
    }
    round_ = rules::CRound();
    ReleaseHeldTexts();
    DropOfflineSeats();
    ReportState();
}

// Before the result, the table sees the cards of the player left holding the most (the first
// such chair when several hold as many).
void CGameTable::ShowLargestHand(const rules::Hands& hands) {
    if (config_.showHandAtEnd == 0) {
        return;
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
    if (!shown.cards.empty()) {
        SendToTable(GN_HAND_SHOWN, shown.Encode());
    }
}

// ---------------------------------------------------------------- exit requests, looking

int32_t CGameTable::OnAskExit(CClientConnection& conn, const net::MessageRecord& request) {
    AskExitRequest ask;
    if (!AskExitRequest::Decode(request.data, ask) || !round_.IsRunning()) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    Seat& seat = seats_[static_cast<size_t>(chair)];
    if (seat.exitRequestsUsed >= config_.exitRequests) {
        return GE_REQUEST_FAILED;
    }
    seat.exitRequestsUsed++;
    ExitVote vote;
    vote.requesterChair = chair;
    vote.value = nextExitValue_++;
    exitVotes_.push_back(vote);
    AskExitNote note;
    note.requesterUserId = seat.user.user_id;
    note.requesterChairNo = chair;
    note.value = vote.value;
    note.reason = ask.reason;
    SendToPlayers(GN_ASK_EXIT, note.Encode(), &conn);
    return GE_OK;
}

int32_t CGameTable::OnAnswerExit(CClientConnection& conn, const net::MessageRecord& request) {
    AnswerExitRecord answer;
    if (!AnswerExitRecord::Decode(request.data, answer)) {
        return GE_REQUEST_FAILED;
    }
    auto vote = std::find_if(exitVotes_.begin(), exitVotes_.end(), [&](const ExitVote& v) {
        return v.value == answer.value && v.requesterChair == answer.requesterChairNo;
    });
    if (vote == exitVotes_.end() || !round_.IsRunning()) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    if (answer.agree == 2) {
        return GE_OK;  // only says the request arrived
    }
    SendToTable(GN_ANSWER_EXIT, answer.Encode(), &conn);
    if (answer.agree == 0) {
        exitVotes_.erase(vote);
        return GE_OK;
    }
    vote->agreed.insert(chair);
    if (static_cast<int>(vote->agreed.size()) >= rules::kChairs - 1) {
        // Everyone agreed: he leaves without penalty and the table's game ends.
        const int32_t requester = vote->requesterChair;
        auto leaver = seats_[static_cast<size_t>(requester)].conn;
        if (leaver) {
            leaver->SendNotify(GN_LEAVE_NOW, {});
        }
        ForceOut(requester, false);
    }
    return GE_OK;
}

int32_t CGameTable::OnAskLookCards(CClientConnection& conn) {
    const SessionIdentity& id = conn.Identity();
    if (!id.watcher) {
        return GE_REQUEST_FAILED;
    }
    Seat& seat = seats_[static_cast<size_t>(id.chairNo)];
    if (!seat.conn) {
        return GE_REQUEST_FAILED;
    }
    UserValueNote note;
    note.value = id.userId;
    seat.conn->SendNotify(GR_ASK_LOOK_CARDS, note.Encode());
    return GE_OK;
}

int32_t CGameTable::OnAnswerLookCards(CClientConnection& conn, const net::MessageRecord& request) {
    AnswerLookCardsRecord answer;
    if (!AnswerLookCardsRecord::Decode(request.data, answer)) {
        return GE_REQUEST_FAILED;
    }
    const int32_t chair = conn.Identity().chairNo;
    Seat& seat = seats_[static_cast<size_t>(chair)];
    if (answer.allow != 0) {
        seat.lookAllowed.insert(answer.watcherUserId);
    } else {
        seat.lookAllowed.erase(answer.watcherUserId);
    }
    for (Watcher& w : watchers_) {
        if (w.user.user_id != answer.watcherUserId || w.chair != chair || !w.conn) {
            continue;
        }
        w.conn->SendNotify(GN_LOOK_CARDS_ANSWER, answer.Encode());
        if (answer.allow != 0 && round_.IsRunning()) {
            LookCardsNote look;
            look.chair = chair;
            const rules::Hand& hand = round_.HandOf(chair);
            look.cards.assign(hand.begin(), hand.begin() + round_.HandCount(chair));
            w.conn->SendNotify(GN_LOOK_CARDS, look.Encode());
        }
    }
    return GE_OK;
}

// ---------------------------------------------------------------- status records

std::vector<int32_t> CGameTable::GameStartValues(int32_t chair, bool watcher,
                                                 int32_t viewerId) const {
    std::vector<int32_t> v(23, 0);
    v[0] = gameNo_;
    v[2] = config_.basePoints;
    v[3] = round_.Banker();  // the banker leads
    v[4] = round_.Banker();  // and receives the first card
    v[5] = config_.autoPlayAfterTimeouts;
    v[6] = config_.turnSeconds;
    v[9] = config_.exitRequests;
    v[10] = config_.noLeave;
    const rules::Hand& hand = round_.HandOf(chair);
    const bool sees = !watcher || seats_[static_cast<size_t>(chair)].lookAllowed.count(viewerId);
    for (int i = 0; i < rules::kMaxHand; ++i) {
        v[static_cast<size_t>(11 + i)] = sees ? hand[static_cast<size_t>(i)] : rules::kNoCard;
    }
    v[22] = round_.Banker();
    return v;
}

std::vector<uint8_t> CGameTable::StatusBlock(int32_t chair, bool watcher) const {
    ByteWriter w(kStatusSize);
    auto put = [&w](size_t index, int32_t value) { w.I32At(index * 4, value); };
    put(0, gameNo_);
    put(2, config_.basePoints);
    put(7, config_.turnSeconds);
    put(10, config_.noLeave);
    put(11, config_.exitRequests);
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        put(15 + k, seats_[k].autoPlay ? 1 : 0);
        put(20 + k, lastScores_[k]);
        put(25 + k, totalScores_[k]);
    }
    for (int i = 0; i < rules::kMaxHand; ++i) {
        put(33 + static_cast<size_t>(i), rules::kNoCard);
        put(49 + static_cast<size_t>(i), rules::kNoCard);
    }
    put(3, -1);
    put(31, -1);
    put(60, banker_);
    put(61, -1);
    if (round_.IsRunning() && chair >= 0 && chair < rules::kChairs) {
        const bool trick = round_.TableChair() >= 0 && !round_.IsLeading();
        put(3, round_.CurrentChair());
        put(4, kStatusRunning | (trick ? kStatusTrickOnTable : 0));
        put(5, round_.Banker());
        put(6, config_.autoPlayAfterTimeouts);
        put(12, round_.IsLeading() ? 0 : 1);
        put(13, round_.InDecision() ? 0 : 1);
        put(30, seats_[static_cast<size_t>(chair)].exitRequestsUsed);
        if (trick) {
            put(31, round_.TableChair());
            put(32, round_.TableCount());
            const rules::Hand& table = round_.TableCards();
            for (int i = 0; i < round_.TableCount() && i < rules::kMaxHand; ++i) {
                put(33 + static_cast<size_t>(i), table[static_cast<size_t>(i)]);
            }
        }
        for (int c = 0; c < rules::kChairs; ++c) {
            put(44 + static_cast<size_t>(c), round_.HandCount(c));
        }
        // A player gets his own hand back; a watcher sees none (looking is asked for apart).
        if (!watcher) {
            const rules::Hand& hand = round_.HandOf(chair);
            for (int i = 0; i < rules::kMaxHand; ++i) {
                put(49 + static_cast<size_t>(i), hand[static_cast<size_t>(i)]);
            }
        }
        put(60, round_.Banker());
        if (round_.BlackFiveShown()) {
            put(61, round_.Partner());
            put(62, 1);
        }
        put(64, noPartner_ ? 1 : 0);
    }
    return w.Take();
}

}  // namespace kelt::server
