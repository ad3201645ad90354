#include "hall/hall.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include "hall/local_setup.h"
#include "platform/folders.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "protocol/codes.h"
#include "protocol/hall_delivery.h"
#include "shell/launch_command_line.h"
#include "shell/launch_params.h"
#include "shell/local_paths.h"
#include "shell/seat_key.h"

namespace kelt::hall {

namespace {
const char* const kBotNames[] = {"电脑甲", "电脑乙", "电脑丙", "电脑丁", "电脑戊"};
constexpr int32_t kWatcherBotUser = 2101;
const char* const kWatcherBotName = "观众小己";
// How long the others of a table a player left get to close by themselves.
constexpr auto kTableEndWait = std::chrono::seconds(10);
}  // namespace

CHall::CHall(HallConfig config, HallPlan plan, server::CUserStore& store, const shell::HallKey& key)
    : config_(std::move(config)), plan_(std::move(plan)), store_(store), key_(key) {
    hallWindow_ = static_cast<int32_t>(::getpid());
    if (plan_.botProgram.empty()) {
        plan_.botProgram = config_.programDir + "kelt-bot";
    }
    if (plan_.clientProgram.empty()) {
        plan_.clientProgram = config_.programDir + "kelt-client";
    }
}

CHall::~CHall() {
    Shutdown();
}

bool CHall::PrepareUsers(std::string* error) {
    const int bots = std::max(0, std::min(plan_.bots, 5));
    for (int i = 0; i < bots; ++i) {
        auto m = std::make_unique<Member>();
        server::UserRecord initial;
        initial.user_id = config_.botUserBase + i;
        initial.name = kBotNames[i];
        initial.points = config_.startPoints;
        initial.silver = config_.startSilver;
        if (!store_.EnsureUser(initial, &m->seat.user)) {
            *error = "cannot store the computer players";
            return false;
        }
        m->seat.chair = i;
        m->bot = true;
        m->program = plan_.botProgram;
        if (!plan_.botLevel.empty())
            m->options = {"--level", plan_.botLevel};
        members_.push_back(std::move(m));
    }
    if (plan_.client) {
        auto m = std::make_unique<Member>();
        server::UserRecord initial;
        initial.user_id = config_.userId;
        initial.name = config_.userName;
        initial.points = config_.startPoints;
        initial.silver = config_.startSilver;
        if (!store_.EnsureUser(initial, &m->seat.user)) {
            *error = "cannot store the user";
            return false;
        }
        m->seat.watcher = plan_.watch;
        m->seat.chair = plan_.watch ? 0 : bots;
        m->program = plan_.clientProgram;
        members_.push_back(std::move(m));
    }
    if (plan_.watcherBot) {
        auto m = std::make_unique<Member>();
        server::UserRecord initial;
        initial.user_id = kWatcherBotUser;
        initial.name = kWatcherBotName;
        initial.points = config_.startPoints;
        initial.silver = config_.startSilver;
        if (!store_.EnsureUser(initial, &m->seat.user)) {
            *error = "cannot store the computer watcher";
            return false;
        }
        m->seat.watcher = true;
        m->seat.chair = plan_.client && !plan_.watch ? bots : 0;
        m->bot = true;
        m->program = plan_.botProgram;
        m->options = {"--ask-look", "each-deal"};
        members_.push_back(std::move(m));
    }
    // Each seat gets a fresh secret: the server learns it with the ticket, the member's
    // program from its own 0600 file, and nobody else.
    for (auto& m : members_) {
        m->tableNo = config_.tableNo;
        server::SeatTicket t{m->seat.user.user_id, config_.roomId, m->tableNo, m->seat.chair,
                             m->seat.watcher ? 1 : 0};
        shell::SeatKey secret{};
        if (!shell::MakeSeatKey(secret)) {
            *error = "cannot make the seat secrets";
            return false;
        }
        t.secret = secret;
        if (!shell::WriteSeatKey(t.user_id, secret)) {
            *error = "cannot write the seat secret of user " + std::to_string(t.user_id);
            return false;
        }
        if (!store_.PutSeatTicket(t)) {
            *error = "cannot store the seat tickets";
            return false;
        }
    }
    return true;
}

// The users leave with the hall: their tickets and secrets are void from here on.
void CHall::ExpireSeats() {
    for (auto& m : members_) {
        store_.RemoveSeatTicket(m->seat.user.user_id);
        shell::RemoveSeatKey(m->seat.user.user_id);
    }
}

bool CHall::Start(std::string* error) {
    if (!PrepareUsers(error)) {
        return false;
    }
    if (!pages_.Start({config_.webRoot, config_.httpPort, config_.programDir, hallWindow_},
                      error)) {
        return false;
    }
    const std::string base = pages_.BaseAddress();
    room_.SetRoomNumber(config_.roomId);
    room_.SetRoomOptions(4);
    // Clients of a random-seat room ask the server before they leave a seat.
    room_.SetRoomFlags(config_.randomSeats != 0 ? protocol::kRoomFlagRandomSeat : 0);
    room_.SetAreaName(platform::CutGbk(platform::Utf8ToGbk(config_.areaName), 63));
    room_.SetRoomName(platform::CutGbk(platform::Utf8ToGbk(config_.roomName), 63));
    room_.SetWebBase(base);
    room_.SetNoticeHost(base);
    room_.SetNoticeInterval(config_.noticeInterval);
    room_.SetHasLevelNames(1);
    if (!link_.Listen(hallWindow_, key_, error)) {
        return false;
    }
    // The computer players first; the user's client follows once they have all reported
    // in, so that a watcher finds his chair taken.
    for (auto& m : members_) {
        if (m->bot && !Launch(*m, error)) {
            return false;
        }
    }
    return true;
}

std::string CHall::LaunchLine(const Member& m) const {
    shell::LaunchParams p;
    p.gameId = config_.gameId;
    p.serverHost = config_.serverHost;
    p.roomId = config_.roomId;
    p.hallWindow = hallWindow_;
    p.userId = m.seat.user.user_id;
    p.tableNo = m.tableNo;
    p.chairNo = m.seat.chair;
    p.watcher = m.seat.watcher ? 1 : 0;
    p.caption = "kelt 五人黑五 - 第" + std::to_string(m.tableNo + 1) + "桌";
    p.serverPort = config_.serverPort;
    p.roomOptions = room_.RoomOptions();
    p.roomFlags = room_.RoomFlags();
    p.roomValue = room_.RoomValue();
    return shell::FormatLaunchCommandLine(p, true);
}

// In a random-seat room the server moves players and their tickets: a player started again, and
// the roster, take the table and chair the server gave him.
void CHall::FollowSeatTicket(Member& m) {
    server::SeatTicket ticket;
    if (config_.randomSeats != 0 && !m.seat.watcher &&
        store_.FindSeatTicket(m.seat.user.user_id, &ticket) && ticket.room_id == config_.roomId &&
        ticket.table_no >= 0 && ticket.watcher == 0 && ticket.chair_no >= 0 &&
        ticket.chair_no < 5) {
        m.tableNo = ticket.table_no;
        m.seat.chair = ticket.chair_no;
    }
}

bool CHall::Launch(Member& m, std::string* error) {
    FollowSeatTicket(m);
    platform::ProcessOptions options;
    if (m.bot && config_.botDelayMs >= 0) {
        options.environment.push_back("KELT_BOT_DELAY_MS=" + std::to_string(config_.botDelayMs));
    }
    options.quietOutput = m.bot;
    m.clientId = -1;
    m.connected = false;
    std::vector<std::string> args = m.options;
    args.push_back(LaunchLine(m));
    if (!m.process.Start(m.program, args, options, error)) {
        return false;
    }
    m.restart.Started(std::chrono::steady_clock::now());
    return true;
}

// The roster of the table the client's member sits at.
void CHall::DeliverRoster(int clientId) {
    int32_t table = config_.tableNo;
    for (auto& m : members_) {
        server::UserRecord fresh;
        if (store_.FindUser(m->seat.user.user_id, &fresh)) {
            m->seat.user = fresh;  // points and silver as the server left them
        }
        FollowSeatTicket(*m);
        if (m->clientId == clientId) {
            table = m->tableNo;
        }
    }
    std::vector<HallSeat> seats;
    for (const auto& m : members_) {
        if (m->tableNo == table) {
            seats.push_back(m->seat);
        }
    }
    const protocol::Bytes roster = BuildRosterDelivery(room_, table, seats);
    link_.Deliver(clientId, shell::kHallDeliverRoster, roster);
}

void CHall::OnHallClientHello(int clientId, const shell::HallHello& hello) {
    for (auto& m : members_) {
        if (m->seat.user.user_id == hello.userId) {
            m->clientId = clientId;
            m->everHello = true;
            DeliverRoster(clientId);
            // The players learn about a watcher from the hall.
            if (m->seat.watcher) {
                const protocol::PlayerInfo info = MakePlayerInfo(m->seat, m->tableNo);
                for (auto& other : members_) {
                    if (other.get() != m.get() && other->clientId >= 0 &&
                        other->tableNo == m->tableNo) {
                        link_.Deliver(other->clientId, shell::kHallDeliverWatcherArrived,
                                      info.Bytes());
                    }
                }
            }
            return;
        }
    }
    link_.Disconnect(clientId);  // not one of ours
}

void CHall::OnHallExitReport(int clientId, bool wasPlaying, std::span<const std::uint8_t>) {
    for (auto& m : members_) {
        if (m->clientId == clientId && !m->bot) {
            // Lost in the middle of a deal: the user did not choose to go, so his client comes
            // back and takes the table up again (the deal from the server's status when the
            // server kept it, a new deal when the server itself was started again).
            if (wasPlaying) {
                m->restartWanted = true;
            } else {
                userDone_ = true;
            }
        }
    }
}

void CHall::OnHallPostedMessage(int clientId, std::uint32_t message, std::int32_t,
                                std::int32_t param2) {
    if (message == shell::kHallGameStartedMessage) {
        for (auto& m : members_) {
            if (m->clientId == clientId) {
                m->connected = true;
            }
        }
        return;
    }
    if (message != shell::kHallShowPlayerMessage) {
        return;
    }
    // The client asks for a player's details: the hall answers with his record.
    for (auto& m : members_) {
        if (m->seat.user.user_id == param2) {
            server::UserRecord fresh;
            if (store_.FindUser(param2, &fresh)) {
                m->seat.user = fresh;
            }
            const protocol::PlayerInfo info = MakePlayerInfo(m->seat, m->tableNo);
            link_.Deliver(clientId, shell::kHallDeliverShowPlayer, info.Bytes());
            return;
        }
    }
}

void CHall::OnHallClientGone(int clientId) {
    for (auto& m : members_) {
        if (m->clientId == clientId) {
            m->clientId = -1;
        }
    }
}

// The player has left the table in the hall (delivery 6): the others' clients end the table's
// game, show who left and close; the hall ends with them, at the latest after a short wait.
void CHall::EndTableWithout(const Member& gone, const std::string& why) {
    std::fprintf(stderr, "kelt-hall: %s\n", why.c_str());
    exitCode_ = 1;
    tableEndsBy_ = std::chrono::steady_clock::now() + kTableEndWait;
    const protocol::HallPlayerLeft left{hallWindow_, gone.seat.user.user_id, gone.tableNo,
                                        gone.seat.chair};
    for (const auto& m : members_) {
        if (m.get() != &gone && m->clientId >= 0 && m->tableNo == gone.tableNo) {
            link_.Deliver(m->clientId, shell::kHallDeliverPlayerLeft, left.Encode());
        }
    }
}

void CHall::GiveUp(const std::string& why) {
    std::fprintf(stderr, "kelt-hall: %s\n", why.c_str());
    exitCode_ = 1;
    userDone_ = true;
}

// The computer players are connected and about to take their chairs (their enter request is on
// its way before the user's client has even started), so a watcher finds his chair taken.
void CHall::StartUserClient() {
    for (auto& m : members_) {
        if (m->bot && !m->connected) {
            return;
        }
    }
    clientLaunched_ = true;
    for (auto& m : members_) {
        std::string error;
        if (!m->bot && !Launch(*m, &error)) {
            GiveUp("cannot start " + m->program + ": " + error);
        }
    }
}

void CHall::RestartEnded(Member& m, std::chrono::steady_clock::time_point now) {
    const char* who = m.bot ? "a computer player" : "the game window";
    switch (m.restart.Due(now)) {
        case CMemberRestart::Step::kWait:
            return;
        case CMemberRestart::Step::kGiveUp: {
            const std::string why =
                std::string(who) + " (" + m.program + ") keeps ending at once; giving up";
            if (m.bot) {
                EndTableWithout(m, why);
            } else {
                GiveUp(why);
            }
            return;
        }
        case CMemberRestart::Step::kStart:
            break;
    }
    m.restartWanted = false;
    std::string error;
    if (!Launch(m, &error) && !m.restart.StartFailed(now)) {
        GiveUp(std::string("cannot start ") + who + ": " + error);
    }
}

void CHall::Supervise() {
    const auto now = std::chrono::steady_clock::now();
    if (tableEndsBy_ != std::chrono::steady_clock::time_point{}) {
        const bool anyRunning = std::any_of(members_.begin(), members_.end(), [](const auto& m) {
            return m->process.IsStarted() && m->process.IsRunning();
        });
        userDone_ = !anyRunning || now > tableEndsBy_;
        return;  // nobody is started again
    }
    if (!clientLaunched_) {
        StartUserClient();
    }
    for (auto& m : members_) {
        if (stopping_ || userDone_ || !m->process.IsStarted() || m->process.IsRunning()) {
            continue;
        }
        // The user's client comes back only after a connection lost during a deal; otherwise
        // it may come back by itself (see WatchUser).
        if (m->bot || m->restartWanted) {
            RestartEnded(*m, now);
        }
    }
}

// The user's client that ended without its exit report ends the table (see CUserAway).
void CHall::WatchUser() {
    if (!clientLaunched_) {
        return;
    }
    for (auto& m : members_) {
        if (m->bot || m->restartWanted) {
            continue;
        }
        int exitCode = 0;
        switch (userAway_.Look(m->process, m->everHello, m->clientId >= 0,
                               std::chrono::steady_clock::now(), &exitCode)) {
            case CUserAway::Verdict::kCouldNotStart:
                GiveUp("the game window could not start (" + m->program + " ended with status " +
                       std::to_string(exitCode) + ")");
                return;
            case CUserAway::Verdict::kGone:
                userDone_ = true;
                break;
            case CUserAway::Verdict::kHere:
                break;
        }
    }
}

int CHall::Run(const std::atomic<bool>& stop) {
    while (!stop.load() && !userDone_) {
        link_.Poll(*this, 200);
        Supervise();
        WatchUser();
    }
    Shutdown();
    return exitCode_;
}

void CHall::Shutdown() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
    std::vector<platform::CProcess*> processes;
    for (auto& m : members_) {
        processes.push_back(&m->process);
    }
    platform::StopProcesses(processes, 3000);
    link_.Close();
    pages_.Stop();
    ExpireSeats();
}

}  // namespace kelt::hall
