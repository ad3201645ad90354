#include "hall/net_hall.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "hall/hall_roster.h"
#include "lobby/wire/lobby_codes.h"
#include "lobby/wire/seat_holder.h"
#include "platform/folders.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "protocol/codes.h"
#include "protocol/hall_delivery.h"
#include "shell/launch_command_line.h"
#include "shell/launch_params.h"
#include "shell/seat_key.h"
#include "strategy/computer_player.h"

namespace kelt::hall {

namespace {
constexpr int32_t kGameId = 21;
constexpr int kReseatTries = 200;  // 300 ms apart: a game server started again may take a while
constexpr const char* kServerGoneText = "本房间的游戏服务器已断开，座位已收回。";
// The window's words: the lobby gives the seat back once the server has returned.
constexpr const char* kServerGoneWindowText =
    "本房间的游戏服务器断开了，没有打完的一局不计输赢。服务器恢复后会自动让你回到原来的座位。";

// The lobby's refusals of an account request in the user's words, its own text after them.
std::string RefusalText(int code, const std::string& lobbyText) {
    const char* words = nullptr;
    switch (code) {
        case lobby::kReplyUnavailable:
            words = "大厅暂时无法服务，请稍后再试。";
            break;
        case lobby::kReplyRegistrationClosed:
            words = "这个大厅现在不接受新用户注册。";
            break;
        case lobby::kReplyInvitationNeeded:
            words = "这个大厅只凭邀请码注册新用户：请用朋友发来的邀请链接。";
            break;
        case lobby::kReplyTooManyAttempts:
            words = "尝试次数太多，请稍后再试。";
            break;
        case lobby::kReplyBusy:
            words = "大厅正忙，请稍后再试。";
            break;
        case lobby::kReplyBadName:
            words = "这个用户名不能用。";
            break;
        default:
            return lobbyText;
    }
    return std::string(words) + "（" + lobbyText + "）";
}
}  // namespace

CNetHall::CNetHall(NetHallPlan plan, const shell::HallKey& key)
    : plan_(std::move(plan)),
      key_(key),
      dialer_(io_, plan_.lobby),
      retry_(io_),
      botsWait_(io_),
      probe_(io_) {
    hallWindow_ = static_cast<int32_t>(::getpid());
    botLevel_ = plan_.botLevel;
}

CNetHall::~CNetHall() {
    Shutdown();
}

bool CNetHall::Start(std::string* error) {
    if (!plan_.webRoot.empty()) {
        if (!pages_.Start({plan_.webRoot, plan_.httpPort, plan_.programDir, hallWindow_}, error)) {
            return false;
        }
        std::printf("kelt-hall: web pages on port %d\n", pages_.Port());
        std::fflush(stdout);
    }
    if (!link_.Listen(hallWindow_, key_, error)) {
        return false;
    }
    Dial();
    return true;
}

void CNetHall::Dial() {
    lobby::wire::CWireConnection::Handlers h;
    h.onReady = [this] { OnLobbyReady(); };
    h.onMessage = [this](lobby::wire::Envelope&& e) { OnLobbyMessage(std::move(e)); };
    h.onClosed = [this](const std::string& why) { OnLobbyClosed(why); };
    dialer_.Connect(std::move(h));
}

void CNetHall::Request(lobby::wire::Envelope e) {
    e.set_request_id(nextRequest_++);
    if (dialer_.Connection()) {
        dialer_.Connection()->Send(e);
    }
}

void CNetHall::OnLobbyReady() {
    lobby::wire::Envelope e;
    if (!token_.empty()) {
        e.mutable_resume()->set_token(token_);  // the seat waited for us
    } else if (plan_.registerFirst) {
        e.mutable_register_()->set_name(plan_.account);
        e.mutable_register_()->set_password(plan_.password);
        if (!plan_.invitationCode.empty()) {
            e.mutable_register_()->set_invitation_code(plan_.invitationCode);
        }
    } else {
        e.mutable_login()->set_name(plan_.account);
        e.mutable_login()->set_password(plan_.password);
        const std::string device = devices_.Read(plan_.lobby.fingerprint, plan_.account);
        if (!device.empty()) {
            e.mutable_login()->set_device_token(device);
        }
    }
    Request(std::move(e));
}

void CNetHall::OnLobbyClosed(const std::string& why) {
    tableListRequests_.clear();  // their answers went with the connection
    standUpRequest_ = 0;
    if (stopping_ || done_) {
        return;
    }
    if (why == lobby::wire::kCertificateMismatchText || (token_.empty() && userId_ == 0)) {
        Fail(why);  // never retried: a wrong certificate, or a first log-in that failed
        return;
    }
    std::fprintf(stderr, "kelt-hall: lobby: %s; connecting again\n", why.c_str());
    if (observer_ != nullptr) {
        observer_->OnLobbyAway(why);
    }
    retry_.expires_after(std::chrono::milliseconds(plan_.reconnectMs));
    retry_.async_wait([this](const asio::error_code& ec) {
        if (!ec && !done_) {
            Dial();
        }
    });
}

// Logging in again (the lobby restarted), the lobby asks to wait: the password still holds,
// so the hall tries again and keeps its seat meanwhile.
void CNetHall::LogInLater(const std::string& why) {
    std::fprintf(stderr, "kelt-hall: lobby: %s; logging in again\n", why.c_str());
    if (observer_ != nullptr) {
        observer_->OnRefused(why);
    }
    retry_.expires_after(std::chrono::milliseconds(plan_.reconnectMs));
    retry_.async_wait([this](const asio::error_code& ec) {
        if (!ec && !done_ && token_.empty() && dialer_.Connection() &&
            dialer_.Connection()->IsOpen()) {
            OnLobbyReady();
        }
    });
}

void CNetHall::Fail(const std::string& text, int exitCode) {
    std::fprintf(stderr, "kelt-hall: %s\n", text.c_str());
    exitCode_ = exitCode;
    done_ = true;
    if (observer_ != nullptr) {
        observer_->OnEnded(text);
    }
}

void CNetHall::OnLobbyMessage(lobby::wire::Envelope&& e) {
    using lobby::wire::Envelope;
    switch (e.body_case()) {
        case Envelope::kReply: {
            const int code = e.reply().code();
            if (botsRequest_ != 0 && e.request_id() == botsRequest_ && code != lobby::kReplyOk) {
                DeliverHeldRosters();  // no computer players are coming
            }
            if (stopping_) {
                if (code == lobby::kReplyServerGone && exitCode_ == 0) {
                    std::fprintf(stderr, "kelt-hall: %s\n", kServerGoneText);
                    exitCode_ = 3;
                } else if (e.request_id() == logoutRequest_) {
                    logoutRequest_ = 0;
                }
                break;
            }
            if (standUpRequest_ != 0 && e.request_id() == standUpRequest_) {
                standUpRequest_ = 0;
                if (code == lobby::kReplyNotSeated) {
                    break;  // the server had let the seat go already
                }
            }
            if (tableListRequests_.erase(e.request_id()) != 0 && code == lobby::kReplyNoSuchRoom) {
                ListRooms();  // the room went with its server: nothing to tell the user
                break;
            }
            if (pendingSeat_ && e.request_id() == reseatRequest_ &&
                (code == lobby::kReplyNoSuchRoom || code == lobby::kReplyNotSeated) &&
                ++reseatTries_ < kReseatTries) {
                // The lobby knows the room once its server has announced it (again), and a
                // watched player once he has sat down.
                retry_.expires_after(std::chrono::milliseconds(300));
                retry_.async_wait([this](const asio::error_code& ec) {
                    if (!ec && pendingSeat_) {
                        SendSeatRequest(*pendingSeat_);
                    }
                });
            } else if (code == lobby::kReplyServerGone && plan_.localGame && seated_) {
                KeepSeatForServer();
            } else if (code == lobby::kReplyServerGone) {
                OnServerGone();
            } else if (code == lobby::kReplyNameTaken && plan_.registerFirst && token_.empty()) {
                plan_.registerFirst = false;  // ours from an earlier run: log in
                OnLobbyReady();
            } else if (code == lobby::kReplyNotLoggedIn && !token_.empty()) {
                // The lobby has forgotten the session (it restarted): log in again and take
                // the same seat back; the clients play on meanwhile.
                token_.clear();
                reseat_ = seated_;
                OnLobbyReady();
            } else if ((code == lobby::kReplyTooManyAttempts || code == lobby::kReplyBusy ||
                        code == lobby::kReplyUnavailable) &&
                       token_.empty() && userId_ != 0) {
                LogInLater(RefusalText(code, e.reply().text()));
            } else if (code != lobby::kReplyOk && !plan_.autoSeat && observer_ != nullptr) {
                observer_->OnRefused(RefusalText(code, e.reply().text()));
                if (token_.empty() && dialer_.Connection()) {
                    done_ = true;  // the log-in failed: the window asks again
                }
            } else if (code != lobby::kReplyOk) {
                Fail("lobby: " + RefusalText(code, e.reply().text()));
            }
            break;
        }
        case Envelope::kRoomList:
            if (observer_ != nullptr) {
                observer_->OnRooms(e.room_list());
            }
            break;
        case Envelope::kRoomTables:
            tableListRequests_.erase(e.request_id());
            if (observer_ != nullptr) {
                observer_->OnTables(e.room_tables());
            }
            break;
        case Envelope::kSession: {
            const bool resumed = !token_.empty();
            token_ = e.session().token();
            userId_ = e.session().user_id();
            if (!e.session().device_token().empty() &&
                !devices_.Write(plan_.lobby.fingerprint, plan_.account,
                                e.session().device_token())) {
                std::fprintf(stderr, "kelt-hall: cannot keep this device's lobby token\n");
            }
            std::printf("kelt-hall: logged in as %s (user %d)\n", e.session().name().c_str(),
                        userId_);
            std::fflush(stdout);
            if (observer_ != nullptr) {
                observer_->OnLoggedIn(e.session().name(), userId_);
            }
            if (e.session().restored()) {
                reseat_ = seated_;  // a restarted lobby: the computer players are asked again
            }
            if (reseat_ && roster_) {
                refillBots_ = botsAsked_;
                SitAgain();
            } else if (plan_.autoSeat && !resumed && !seated_) {
                SitAsPlanned();
            }
            break;
        }
        case Envelope::kTableRoster:
            OnRoster(e.table_roster());
            break;
        case Envelope::kStartBots:
            StartBots(e.start_bots());
            break;
        case Envelope::kSeatReleased:
            OnSeatReleased(e.seat_released());
            break;
        case Envelope::kSessionEnded:
            token_.clear();
            Fail("lobby: " + e.session_ended().text());
            break;
        default:
            break;
    }
}

void CNetHall::OnRoster(const lobby::wire::TableRoster& roster) {
    const lobby::wire::SeatHolder* own = nullptr;
    for (const auto& s : roster.seats()) {
        if (s.user_id() == userId_) {
            own = &s;
        }
    }
    if (own == nullptr) {
        return;  // not yet placed with the server
    }
    if (!seated_ && standUpRequest_ != 0) {
        // Sent before the lobby took the stand-up (a table state of the seat just left): not
        // a seat given back. Requests are answered in order, so a real one comes after.
        return;
    }
    pendingSeat_.reset();
    // The previous roster tells who arrived to watch and who left.
    std::optional<lobby::wire::TableRoster> previous = std::move(roster_);
    roster_ = roster;
    if (previous && previous->server_certificate_sha256() != roster.server_certificate_sha256()) {
        // The room came back with another certificate: its clients reconnect to that one.
        for (const auto& m : members_) {
            (void)shell::WriteRoomPin(m->userId, roster.server_certificate_sha256());
        }
    }
    if (!seated_) {
        seated_ = true;
        // The client keys its connection with the seat secret, from the file the hall writes.
        if (!WriteSecret(userId_, roster.seat_secret())) {
            return;
        }
        Member* waiting = WaitingClient();
        if (waiting == nullptr) {
            auto m = std::make_unique<Member>();
            m->userId = userId_;
            m->program = plan_.clientProgram;
            m->options = plan_.clientOptions;
            members_.push_back(std::move(m));
            waiting = members_.back().get();
        } else {
            // Its window waited: it connects again where the roster says, told before the
            // roster; one that ended meanwhile starts again below.
            waiting->waitsForServer = false;
            waiting->tellServerBack = waiting->process.IsRunning();
            waiting->rosterDelivered = false;
            waiting->seatValid = true;
        }
        waiting->chairNo = own->chair_no();
        waiting->watcher = own->watcher();
        // A seat the lobby gave back after its server returned brings back the computer
        // players this hall ran there (their tickets came back with his).
        const bool botsBack =
            botsLost_ == std::make_pair(roster.room_id(), roster.table_no()) && !own->watcher();
        botsLost_.reset();
        if (((plan_.fillWithBots && !plan_.watch) || botsBack) && !botsAsked_) {
            botsAsked_ = true;
            AskForBots();
        }
        if (waiting->tellServerBack) {
            DeliverRoster(*waiting);
        } else if (WatchedPlayerHere(*waiting) && !Launch(*waiting)) {
            return;
        }
        std::printf("kelt-hall: seated at room %d table %d chair %d%s\n", roster.room_id(),
                    roster.table_no(), own->chair_no(), own->watcher() ? " (watching)" : "");
        std::fflush(stdout);
        if (observer_ != nullptr) {
            observer_->OnSeated(roster);
        }
        return;
    }
    if (reseat_) {
        // A lobby that restarted learns the table anew, seat by seat: nobody has left.
        previous.reset();
    }
    reseat_ = false;
    reseatTries_ = 0;
    // A random-seat room may have moved them: their clients come back at the new chairs.
    for (auto& m : members_) {
        for (const auto& s : roster.seats()) {
            if (s.user_id() == m->userId) {
                m->chairNo = s.chair_no();
            }
        }
    }
    if (roster.seat_secret() != ownSecret_ && !WriteSecret(userId_, roster.seat_secret())) {
        return;  // a seat taken again comes with a new secret, for the client's next connection
    }
    for (auto& m : members_) {
        if (!m->bot) {
            m->seatValid = true;
        }
    }
    if (refillBots_) {
        refillBots_ = false;
        AskForBots();
    }
    for (auto& m : members_) {
        if (!m->process.IsStarted() && WatchedPlayerHere(*m) && !Launch(*m)) {
            return;
        }
        if (!m->rosterDelivered) {
            DeliverRoster(*m);
        }
    }
    if (observer_ != nullptr) {
        observer_->OnTableChanged(roster);
    }
    if (!previous) {
        return;
    }
    for (const auto& s : roster.seats()) {
        bool known = false;
        for (const auto& p : previous->seats()) {
            known = known || p.user_id() == s.user_id();
        }
        if (!known && s.watcher() && announced_.insert(s.user_id()).second) {
            HallSeat seat{lobby::wire::RecordOfSeatHolder(s), s.chair_no(), true};
            const protocol::PlayerInfo info = MakePlayerInfo(seat, roster.table_no());
            for (auto& m : members_) {
                if (m->clientId >= 0) {
                    link_.Deliver(m->clientId, shell::kHallDeliverWatcherArrived, info.Bytes());
                }
            }
        }
    }
    // A random-seat room's server moves players to other tables between deals, and tells the
    // table itself of a player who left: one gone from the roster may only have moved.
    const bool randomSeats = roster.room_flags() != 0;
    for (const auto& p : previous->seats()) {
        bool still = false;
        for (const auto& s : roster.seats()) {
            still = still || p.user_id() == s.user_id();
        }
        if (!still && !p.watcher() && !randomSeats) {
            const int32_t ints[4] = {hallWindow_, p.user_id(), roster.table_no(), p.chair_no()};
            std::vector<uint8_t> data(16);
            for (int i = 0; i < 4; ++i) {
                for (int b = 0; b < 4; ++b) {
                    data[static_cast<size_t>(i * 4 + b)] =
                        static_cast<uint8_t>((static_cast<uint32_t>(ints[i]) >> (8 * b)) & 0xff);
                }
            }
            for (auto& m : members_) {
                if (m->clientId >= 0) {
                    link_.Deliver(m->clientId, shell::kHallDeliverPlayerLeft, data);
                }
            }
        }
    }
}

void CNetHall::OnSeatReleased(const lobby::wire::SeatReleased& m) {
    if (!seated_ || !roster_ || roster_->room_id() != m.room_id() ||
        roster_->table_no() != m.table_no()) {
        return;
    }
    std::printf("kelt-hall: the server let the seat at room %d table %d go\n", m.room_id(),
                m.table_no());
    std::fflush(stdout);
    DropSeat();
    if (plan_.autoSeat && plan_.restartClient) {
        SitAsPlanned();  // a computer account of the local game sits down again
    } else if (plan_.autoSeat) {
        done_ = true;  // a headless hall ends with its user's seat
    } else if (observer_ != nullptr) {
        observer_->OnSeatReleased();
    }
}

// Asked for counts too: a seat given back may lose its server again before the lobby has
// placed its computer players, and they are to come back with the next one all the same.
std::optional<std::pair<int32_t, int32_t>> CNetHall::TableOfOwnBots() const {
    const bool ranBots =
        botsAsked_ || std::any_of(members_.begin(), members_.end(),
                                  [](const std::unique_ptr<Member>& m) { return m->bot; });
    if (!ranBots || !roster_) {
        return std::nullopt;
    }
    return std::make_pair(roster_->room_id(), roster_->table_no());
}

// The seat went with its room: this table's clients have nothing left to play on. Headless
// the hall ends; a window goes back to the room list.
void CNetHall::OnServerGone() {
    reseat_ = false;
    if (plan_.autoSeat) {
        Fail(kServerGoneText);
        return;
    }
    if (const auto bots = TableOfOwnBots()) {
        botsLost_ = bots;  // else the client told first, and the window knows already
    }
    KeepClientForServer();
    std::fprintf(stderr, "kelt-hall: %s\n", kServerGoneText);
    if (observer_ != nullptr) {
        observer_->OnRefused(kServerGoneWindowText);
    }
    ListRooms();
}

// The local game's server ended and kelt-local starts it again on the same port and data: the
// seat comes back (the server tells the lobby the tickets it holds, or the hall sits anew), the
// computer players' chairs too, and the members that ended meanwhile wait for their secrets.
void CNetHall::KeepSeatForServer() {
    std::fprintf(stderr, "kelt-hall: %s; taking the seat again when the server is back\n",
                 kServerGoneText);
    reseat_ = true;
    reseatTries_ = 0;
    refillBots_ = botsAsked_;
    for (auto& m : members_) {
        m->seatValid = false;
        m->serverLost = true;
    }
    SitAgain();
}

void CNetHall::KeepClientForServer() {
    std::unique_ptr<Member> user;
    for (auto& m : members_) {
        if (!m->bot && m->process.IsStarted() && m->process.IsRunning()) {
            user = std::move(m);
        }
    }
    std::erase(members_, nullptr);
    const int32_t tableNo = roster_ ? roster_->table_no() : 0;
    DropSeat();  // the others; the seat file goes too, the seat comes back with a new one
    if (!user) {
        return;
    }
    user->waitsForServer = true;
    user->tellServerBack = false;
    user->restartWanted = false;
    user->serverLost = true;
    if (user->clientId >= 0) {
        protocol::HallServerState gone;
        gone.hallWindow = hallWindow_;
        gone.state = protocol::HallServerState::kGone;
        gone.userId = user->userId;
        gone.tableNo = tableNo;
        link_.Deliver(user->clientId, shell::kHallDeliverServerState, gone.Encode());
    }
    members_.push_back(std::move(user));
}

CNetHall::Member* CNetHall::WaitingClient() {
    for (auto& m : members_) {
        if (m->waitsForServer) {
            return m.get();
        }
    }
    return nullptr;
}

void CNetHall::EndWaitingClient() {
    if (!seated_ && WaitingClient() != nullptr) {
        EndMembers();
    }
}

void CNetHall::DropSeat() {
    pendingSeat_.reset();
    EndMembers();
    seated_ = false;
    botsAsked_ = false;
    reseat_ = false;
    roster_.reset();
}

void CNetHall::SitAgain() {
    for (const auto& m : members_) {
        if (m->bot) {
            continue;
        }
        lobby::wire::Envelope again;
        lobby::wire::Sit* where = m->watcher ? nullptr : again.mutable_sit();
        if (where != nullptr) {
            where->set_room_id(roster_->room_id());
            where->set_table_no(roster_->table_no());
            where->set_chair_no(m->chairNo);
        } else {
            again.mutable_watch()->set_room_id(roster_->room_id());
            again.mutable_watch()->set_table_no(roster_->table_no());
            again.mutable_watch()->set_chair_no(m->chairNo);
        }
        SendSeatRequest(std::move(again));
        return;
    }
}

void CNetHall::SitAsPlanned() {
    lobby::wire::Envelope sit;
    if (plan_.watch) {
        sit.mutable_watch()->set_room_id(plan_.roomId);
        sit.mutable_watch()->set_table_no(plan_.tableNo);
        sit.mutable_watch()->set_chair_no(plan_.chairNo);
    } else {
        sit.mutable_sit()->set_room_id(plan_.roomId);
        sit.mutable_sit()->set_table_no(plan_.tableNo);
        sit.mutable_sit()->set_chair_no(plan_.chairNo);
    }
    if (plan_.localGame) {
        reseatTries_ = 0;
        SendSeatRequest(std::move(sit));  // the room may not be announced yet
    } else {
        Request(std::move(sit));
    }
}

void CNetHall::SendSeatRequest(lobby::wire::Envelope e) {
    pendingSeat_ = e;
    reseatRequest_ = nextRequest_;
    Request(std::move(e));
}

bool CNetHall::WriteSecret(int32_t userId, const std::string& secret) {
    shell::SeatKey key{};
    if (secret.size() != key.size()) {
        Fail("the lobby gave no seat secret");
        return false;
    }
    std::copy(secret.begin(), secret.end(), key.begin());
    // The room's certificate, as the lobby heard it from the room over its pinned link.
    const std::string pin = roster_ ? roster_->server_certificate_sha256() : std::string();
    if (!shell::WriteSeatKey(userId, key) || !shell::WriteRoomPin(userId, pin)) {
        Fail("cannot write the seat secret of user " + std::to_string(userId));
        return false;
    }
    if (userId == userId_) {
        ownSecret_ = secret;
    }
    return true;
}

void CNetHall::StartBots(const lobby::wire::StartBots& bots) {
    // Placed: the roster that came with the last of them holds them all.
    if (botsRequest_ != 0) {
        DeliverHeldRosters();
    }
    // Asked for by the plan or from the window: a lobby that restarts hands them back to this
    // hall only when it asks again.
    botsAsked_ = true;
    for (const auto& b : bots.bots()) {
        if (!WriteSecret(b.user_id(), b.seat_secret())) {
            return;
        }
        bool known = false;
        for (auto& m : members_) {
            if (m->bot && m->userId == b.user_id()) {
                known = true;
                m->seatValid = true;
            }
        }
        if (known) {
            continue;  // seated again: it plays on (or is started again), its file renewed
        }
        auto m = std::make_unique<Member>();
        m->userId = b.user_id();
        m->chairNo = b.chair_no();
        m->bot = true;
        m->program = plan_.botProgram;
        strategy::Level level;
        if (strategy::ParseLevel(b.level(), level))
            m->options = {"--level", strategy::LevelWord(level)};
        members_.push_back(std::move(m));
        Launch(*members_.back());
    }
}

bool CNetHall::Launch(Member& m) {
    const lobby::wire::TableRoster& r = *roster_;
    shell::LaunchParams p;
    p.gameId = kGameId;
    p.serverHost = r.server_host();
    p.roomId = r.room_id();
    p.hallWindow = hallWindow_;
    p.userId = m.userId;
    p.tableNo = r.table_no();
    p.chairNo = m.chairNo;
    p.watcher = m.watcher ? 1 : 0;
    p.caption = "kelt 五人黑五 - 第" + std::to_string(r.table_no() + 1) + "桌";
    p.serverPort = r.server_port();
    p.roomOptions = r.room_options();
    p.roomFlags = r.room_flags();
    platform::ProcessOptions options;
    if (m.bot && plan_.botDelayMs >= 0) {
        options.environment.push_back("KELT_BOT_DELAY_MS=" + std::to_string(plan_.botDelayMs));
    }
    options.quietOutput = m.bot;
    if (!m.bot && plan_.localGame) {
        // The user's window waits out a lost server and says what became of the deal.
        options.environment.push_back("KELT_LOCAL_GAME=1");
    }
    if (!m.bot && m.serverLost) {
        options.environment.push_back("KELT_AFTER_LOST_SERVER=1");
    }
    m.clientId = -1;
    m.serverLost = false;
    m.askingServer = false;
    std::vector<std::string> args = m.options;
    args.push_back(shell::FormatLaunchCommandLine(p, true));
    std::string error;
    if (!m.process.Start(m.program, args, options, &error)) {
        Fail("cannot start " + m.program + ": " + error, 1);
        return false;
    }
    m.restart.Started(std::chrono::steady_clock::now());
    return true;
}

// The server turns a watcher away while the chair he watches is empty there, and the lobby
// seats a player before his client has reached the server. The lobby hears from the server the
// player's ready mark and a running deal: the local game's watcher waits for one of them.
bool CNetHall::WatchedPlayerHere(const Member& m) const {
    if (!m.watcher || !plan_.localGame || !roster_) {
        return true;
    }
    if (roster_->playing()) {
        return true;
    }
    for (const auto& s : roster_->seats()) {
        if (!s.watcher() && s.chair_no() == m.chairNo && s.ready()) {
            return true;
        }
    }
    return false;
}

void CNetHall::DeliverRoster(Member& m) {
    if (botsRequest_ != 0 && !m.bot) {
        return;  // DeliverHeldRosters hands it over; a computer player needs no names
    }
    const lobby::wire::TableRoster& r = *roster_;
    bool present = false;
    for (const auto& s : r.seats()) {
        present = present || s.user_id() == m.userId;
    }
    if (!present || m.clientId < 0) {
        return;
    }
    m.rosterDelivered = true;
    if (m.tellServerBack) {
        m.tellServerBack = false;
        protocol::HallServerState back;
        back.hallWindow = hallWindow_;
        back.state = protocol::HallServerState::kBack;
        back.userId = m.userId;
        back.tableNo = r.table_no();
        back.serverPort = r.server_port();
        back.serverHost = r.server_host();
        link_.Deliver(m.clientId, shell::kHallDeliverServerState, back.Encode());
    }
    protocol::RoomInfo room;
    room.SetRoomNumber(r.room_id());
    room.SetRoomOptions(r.room_options());
    room.SetRoomFlags(r.room_flags() != 0 ? protocol::kRoomFlagRandomSeat : 0);
    room.SetRoomName(platform::CutGbk(platform::Utf8ToGbk(r.room_name()), 63));
    // The welcome line and the lost-connection box name the area before the room; a server
    // that names none (or an older lobby) leaves the lobby's own name there.
    const std::string area = !r.area_name().empty() ? r.area_name()
                             : plan_.localGame      ? std::string("本机")
                                                    : plan_.lobby.host;
    room.SetAreaName(platform::CutGbk(platform::Utf8ToGbk(area), 63));
    room.SetHasLevelNames(1);
    if (pages_.Running()) {
        const std::string base = pages_.BaseAddress();
        room.SetWebBase(base);
        room.SetNoticeHost(base);
        room.SetNoticeInterval(300);
    }
    std::vector<HallSeat> seats;
    for (const auto& s : r.seats()) {
        seats.push_back({lobby::wire::RecordOfSeatHolder(s), s.chair_no(), s.watcher()});
    }
    link_.Deliver(m.clientId, shell::kHallDeliverRoster,
                  BuildRosterDelivery(room, r.table_no(), seats));
}

void CNetHall::OnHallClientHello(int clientId, const shell::HallHello& hello) {
    for (auto& m : members_) {
        if (m->userId == hello.userId && roster_ && IsMembersClient(*m, hello)) {
            m->clientId = clientId;
            m->everHello = true;
            m->rosterDelivered = false;
            DeliverRoster(*m);
            return;
        }
    }
    link_.Disconnect(clientId);
}

// The client started for this seat (perhaps through a wrapper), or the copy it started of itself
// once it had left the link. Another copy is turned away: one that a client of an earlier seat
// started when its server went away would otherwise report its own end as the user's leaving.
bool CNetHall::IsMembersClient(const Member& m, const shell::HallHello& hello) {
    if (m.process.IsStarted() &&
        platform::IsProcessOrDescendant(static_cast<pid_t>(hello.clientWindow), m.process.Pid())) {
        return true;
    }
    return m.everHello && m.clientId < 0;
}

void CNetHall::OnHallExitReport(int clientId, bool wasPlaying, std::span<const std::uint8_t>) {
    for (auto& m : members_) {
        if (m->clientId != clientId || m->bot) {
            continue;
        }
        if (m->waitsForServer) {
            continue;  // its window closed while it waited: a new one comes with the seat
        }
        // A client that lost its connection in a deal comes back to the table and resumes it,
        // in every hall: the user did not choose to go, the server keeps his seat, and leaving
        // would charge him the forced-quit penalty for a connection he did not end (another
        // connection that took his seat over, a network gone for a while). The local game's
        // client that lost its server comes back between deals too.
        if (wasPlaying || (plan_.localGame && (plan_.restartClient || m->serverLost))) {
            m->restartWanted = true;
        } else if (plan_.localGame && plan_.autoSeat && roster_) {
            AskWhyUserLeft(*m);
        } else {
            userLeft_ = true;  // acted on after the poll: the members may go
        }
    }
}

// Between deals the client's report says nothing of a lost connection, and it may come before
// the lobby has told the hall that the server went away: a server that does not answer (or
// that the lobby has meanwhile said is gone) means the client is to come back.
void CNetHall::AskWhyUserLeft(Member& m) {
    m.askingServer = true;
    const int32_t userId = m.userId;
    probe_.Start(roster_->server_host(), roster_->server_port(), [this, userId](bool answers) {
        for (auto& member : members_) {
            if (member->bot || member->userId != userId || !member->askingServer) {
                continue;
            }
            member->askingServer = false;
            if (!answers || member->serverLost) {
                std::fprintf(stderr,
                             "kelt-hall: the game window lost its server; it comes back with "
                             "the server\n");
                member->restartWanted = true;
            } else {
                done_ = true;  // the server is there: the user closed his window
            }
        }
    });
}

void CNetHall::OnHallPostedMessage(int clientId, std::uint32_t message, std::int32_t,
                                   std::int32_t param2) {
    if (message != shell::kHallShowPlayerMessage || !roster_) {
        return;
    }
    for (const auto& s : roster_->seats()) {
        if (s.user_id() == param2) {
            HallSeat seat{lobby::wire::RecordOfSeatHolder(s), s.chair_no(), s.watcher()};
            link_.Deliver(clientId, shell::kHallDeliverShowPlayer,
                          MakePlayerInfo(seat, roster_->table_no()).Bytes());
            return;
        }
    }
}

void CNetHall::OnHallClientGone(int clientId) {
    for (auto& m : members_) {
        if (m->clientId == clientId) {
            m->clientId = -1;
        }
    }
}

void CNetHall::RestartEnded(Member& m, std::chrono::steady_clock::time_point now) {
    const char* who = m.bot ? "a computer player" : "the game window";
    switch (m.restart.Due(now)) {
        case CMemberRestart::Step::kWait:
            return;
        case CMemberRestart::Step::kGiveUp:
            Fail(std::string(who) + " (" + m.program + ") keeps ending at once; giving up", 1);
            return;
        case CMemberRestart::Step::kStart:
            break;
    }
    m.restartWanted = false;
    Launch(m);
}

// The local game's computer players that ended, and the user's client that lost its deal, are
// started again once their seat files hold a secret the server knows.
void CNetHall::Supervise() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& m : members_) {
        if (done_ || !m->seatValid || !roster_ || !m->process.IsStarted() ||
            m->process.IsRunning()) {
            continue;
        }
        if ((m->bot || m->restartWanted || plan_.restartClient) && WatchedPlayerHere(*m)) {
            RestartEnded(*m, now);
        }
    }
}

// The local game's hall ends with its user's client once it is gone for good (see CUserAway).
void CNetHall::WatchUser() {
    for (auto& m : members_) {
        if (m->bot || m->restartWanted || m->askingServer || plan_.restartClient ||
            !m->process.IsStarted()) {
            continue;
        }
        int exitCode = 0;
        switch (userAway_.Look(m->process, m->everHello, m->clientId >= 0,
                               std::chrono::steady_clock::now(), &exitCode)) {
            case CUserAway::Verdict::kCouldNotStart:
                Fail("the game window could not start (" + m->program + " ended with status " +
                         std::to_string(exitCode) + ")",
                     1);
                return;
            case CUserAway::Verdict::kGone:
                // Without a word: one whose server went away comes back with it.
                if (m->serverLost) {
                    m->restartWanted = true;
                } else {
                    userLeft_ = true;
                }
                break;
            case CUserAway::Verdict::kHere:
                break;
        }
    }
}

bool CNetHall::Step(int timeoutMs) {
    io_.poll();
    link_.Poll(*this, timeoutMs);
    leftClients_.Poll();
    if (plan_.localGame && plan_.autoSeat) {
        Supervise();
        WatchUser();
    } else {
        // A client gone without a word (a crash) ends a headless hall; in a window the seat
        // stays and the user may rejoin the running deal. One that lost its deal comes back.
        const auto now = std::chrono::steady_clock::now();
        for (auto& m : members_) {
            if (m->bot || !m->process.IsStarted() || m->process.IsRunning()) {
                continue;
            }
            if (m->restartWanted) {
                if (m->seatValid && roster_ && !done_) {
                    RestartEnded(*m, now);
                }
            } else if (plan_.autoSeat && m->clientId < 0) {
                userLeft_ = true;
            }
        }
    }
    if (userLeft_) {
        userLeft_ = false;
        OnUserLeft();
    }
    return !done_;
}

// A client that lost its server ends before the lobby's word may come: the hall asks the
// server itself, so that the user hears why.
void CNetHall::OnUserLeft() {
    const bool ask = roster_ && exitCode_ == 0;
    if (plan_.autoSeat) {
        // Headless the answer decides how the hall ends, before anything else it hears: it
        // waits for it.
        if (ask && !ServerAnswers(roster_->server_host(), roster_->server_port())) {
            std::fprintf(stderr, "kelt-hall: %s\n", kServerGoneText);
            exitCode_ = 3;
        }
        done_ = true;
        return;
    }
    // A window goes back to the room list at once and keeps answering the user while the
    // server is asked: the answer comes later, from Step.
    const std::string host = ask ? roster_->server_host() : std::string();
    const int port = ask ? roster_->server_port() : 0;
    // The client may tell of its lost server before the lobby does: the computer players this
    // hall ran there come back with the seat all the same.
    const std::optional<std::pair<int32_t, int32_t>> botsHere = TableOfOwnBots();
    LeaveTable();
    if (!ask) {
        return;
    }
    probe_.Start(host, port, [this, botsHere](bool answers) {
        if (!answers && !stopping_ && !done_ && observer_ != nullptr) {
            if (botsHere && !seated_) {
                botsLost_ = botsHere;
            }
            observer_->OnRefused(kServerGoneWindowText);
            ListRooms();
        }
    });
}

int CNetHall::Run(const std::atomic<bool>& stop) {
    while (!stop.load() && Step(20)) {
    }
    Shutdown();
    return exitCode_;
}

void CNetHall::ListRooms() {
    lobby::wire::Envelope e;
    e.mutable_list_rooms();
    Request(std::move(e));
}

void CNetHall::ListTables(int32_t roomId) {
    lobby::wire::Envelope e;
    e.mutable_list_tables()->set_room_id(roomId);
    tableListRequests_.insert(nextRequest_);
    Request(std::move(e));
}

void CNetHall::Sit(int32_t roomId, int32_t tableNo, int32_t chairNo, bool watch) {
    if (seated_) {
        return;
    }
    probe_.Cancel();    // the user has moved on: why he left the last table no longer matters
    botsLost_.reset();  // he chose a seat himself, and asks for computer players himself
    EndWaitingClient();
    plan_.watch = watch;
    lobby::wire::Envelope e;
    auto* where = watch ? e.mutable_watch() : nullptr;
    if (where != nullptr) {
        where->set_room_id(roomId);
        where->set_table_no(tableNo);
        where->set_chair_no(chairNo);
    } else {
        e.mutable_sit()->set_room_id(roomId);
        e.mutable_sit()->set_table_no(tableNo);
        e.mutable_sit()->set_chair_no(chairNo);
    }
    Request(std::move(e));
}

void CNetHall::AskForBots() {
    botsRequest_ = nextRequest_;
    lobby::wire::Envelope e;
    e.mutable_fill_with_bots()->set_level(botLevel_);
    Request(std::move(e));
    // A lobby that never answers holds no client back for long.
    botsWait_.expires_after(std::chrono::seconds(5));
    botsWait_.async_wait([this](const asio::error_code& ec) {
        if (!ec && botsRequest_ != 0) {
            DeliverHeldRosters();
        }
    });
}

void CNetHall::FillWithBots() {
    if (!seated_ || plan_.watch) {
        return;
    }
    AskForBots();
}

void CNetHall::DeliverHeldRosters() {
    botsRequest_ = 0;
    botsWait_.cancel();
    if (!roster_) {
        return;
    }
    for (auto& m : members_) {
        if (!m->rosterDelivered) {
            DeliverRoster(*m);
        }
    }
}

void CNetHall::EndMembers() {
    if (!plan_.autoSeat && !stopping_) {
        // A window keeps answering its user: Step reaps them, and kills the ones that linger.
        for (auto& m : members_) {
            leftClients_.Add(std::move(m->process));
        }
    } else {
        std::vector<platform::CProcess*> processes;
        for (auto& m : members_) {
            processes.push_back(&m->process);
        }
        platform::StopProcesses(processes, kMemberGraceMs);
    }
    for (auto& m : members_) {
        shell::RemoveSeatKey(m->userId);  // the seat ends: its secret goes with it
    }
    members_.clear();
}

void CNetHall::LeaveTable() {
    if (!seated_) {
        EndWaitingClient();
        return;
    }
    pendingSeat_.reset();
    EndMembers();
    seated_ = false;
    botsAsked_ = false;
    roster_.reset();
    lobby::wire::Envelope e;
    e.mutable_stand_up();
    standUpRequest_ = nextRequest_;
    Request(std::move(e));
}

bool CNetHall::ClientRunning() {
    for (auto& m : members_) {
        if (!m->bot && m->process.IsStarted() && m->process.IsRunning()) {
            return true;
        }
    }
    return false;
}

int CNetHall::ClientPid() {
    for (auto& m : members_) {
        if (!m->bot && m->process.IsStarted() && m->process.IsRunning()) {
            return m->process.Pid();
        }
    }
    return -1;
}

bool CNetHall::Rejoin() {
    for (auto& m : members_) {
        if (!m->bot && !(m->process.IsStarted() && m->process.IsRunning()) && roster_) {
            return Launch(*m);
        }
    }
    return false;
}

void CNetHall::Shutdown() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
    probe_.Cancel();
    if (dialer_.Connection() && dialer_.Connection()->IsOpen() && !token_.empty()) {
        // The answer to the log-out comes after anything the lobby still had to say (the
        // room's server gone, say): wait for it, bounded, so that the user hears why.
        lobby::wire::Envelope e;
        e.mutable_logout();
        logoutRequest_ = nextRequest_;
        Request(std::move(e));
        for (int i = 0; i < 100 && logoutRequest_ != 0 && dialer_.Connection()->IsOpen(); ++i) {
            io_.run_for(std::chrono::milliseconds(10));
        }
        dialer_.Connection()->Close("hall ends");
        for (int i = 0; i < 20 && dialer_.Connection()->IsOpen(); ++i) {
            io_.run_for(std::chrono::milliseconds(10));
        }
    }
    EndMembers();
    leftClients_.Finish();
    link_.Close();
    pages_.Stop();
    dialer_.Close();
    retry_.cancel();
}

}  // namespace kelt::hall
