/*
 * Runs a computer player as a table client without a window. Run starts up through the base class,
 * whose steps overridden here open the log, read the launch line, connect and check the version;
 * CreateMainWindow then builds the player, the table model and the session, and the event loop
 * runs until the table is left. Server notifications cross from the relay's thread to the session
 * as tasks on the loop, while hall deliveries come through the hall watch. In standalone mode the
 * hall link is left out and the bot fills in its own roster entry.
 */
#include "bot/bot_app.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "protocol/codes.h"
#include "shell/launch_command_line.h"
#include "shell/seat_key.h"

namespace kelt::bot {

namespace {

constexpr std::uint32_t kHallWatchTimer = 1;

}  // namespace

// Members are built in the order the class declares them, not in the order of this list.
// identity_, roster_, round_ and result_ must stay declared ahead of connection_, and connection_
// ahead of services_, which are handed references to them.
CBotApp::CBotApp(BotOptions options)
    : options_(std::move(options)),
      connection_(identity_, roster_, round_, result_),
      services_(*this, loop_, options_, log_, connection_),
      statusView_(round_) {}

// Run returns without ExitInstance when the start-up fails, so the connection and the relay are
// also ended here. The target is cleared first, so that a late notification is not turned into a
// task for an object being destroyed.
CBotApp::~CBotApp() {
    relay_.SetTarget(nullptr);
    connection_.Disconnect();
    relay_.Quit();
}

int CBotApp::Run() {
    if (!InitInstance(options_.launchLine)) {
        log_.Write("start-up failed");
        return 1;
    }
    // Posted rather than called, so that the table is entered from inside the running loop, after
    // the start-up has built the session.
    if (options_.standalone)
        loop_.PostTask([this] { EnterStandalone(); });
    loop_.Run();
    ExitInstance();
    return 0;
}

bool CBotApp::OpenLog() {
    // A folder gets one log per player, opened once the launch line names the user.
    if (!options_.logPath.empty() && options_.logPath.back() == '/')
        return true;
    // A log that cannot be opened is reported on standard error, but the start-up goes on.
    if (!log_.Open(options_.logPath)) {
        std::fprintf(stderr, "kelt-bot: cannot open the log %s\n", options_.logPath.c_str());
    }
    return true;
}

bool CBotApp::ParseCommandLine(std::string_view commandLine) {
    // The base class has to read the line first, since Launch() supplies the user, table and chair
    // used below.
    if (!CCardGameApp::ParseCommandLine(commandLine))
        return false;
    const shell::LaunchParams& p = Launch();
    FillClientIdentity(identity_);
    // The folder case that OpenLog put off: "logs/" and user 12 give "logs/bot-12.log".
    if (!options_.logPath.empty() && options_.logPath.back() == '/' &&
        !log_.Open(options_.logPath + "bot-" + std::to_string(p.userId) + ".log")) {
        std::fprintf(stderr, "kelt-bot: cannot open a log in %s\n", options_.logPath.c_str());
    }
    log_.Write("user " + std::to_string(p.userId) + " table " + std::to_string(p.tableNo) +
               " chair " + std::to_string(p.chairNo) + " server " + p.serverHost + ":" +
               std::to_string(p.serverPort));
    return true;
}

void CBotApp::ConnectHallLink() {
    if (!options_.standalone)
        CCardGameApp::ConnectHallLink();
}

bool CBotApp::StartCommRelay() {
    return relay_.Start();
}

bool CBotApp::OpenConnection(bool& proxyFailed, std::string& proxyHost) {
    shell::SeatKey key{};
    // Without a key there is nothing to set the codec up with, so no connection is tried.
    if (!shell::ReadConnectionKey(Launch().userId, key)) {
        log_.Write(
            "no key for the server (a seat secret, or SYSTEM/ServerKey of the platform ini)");
        return false;
    }
    connection_.ReadProxySettings(GetHallIniPath());
    connection_.SetupCodec(key);
    connection_.SetRoomPin(shell::ReadRoomPin(Launch().userId));
    // The relay is named before Connect, so that a notification sent right after connecting
    // already has somewhere to go.
    connection_.SetNotifyTarget(&relay_);
    const bool ok = connection_.Connect(ServerHost(), ServerPort(), proxyFailed);
    // The proxy's name is filled in only when the proxy was what failed; after other failures
    // proxyHost keeps its value.
    if (!ok && proxyFailed)
        proxyHost = connection_.GetProxyHost();
    return ok;
}

bool CBotApp::CheckVersion(std::string& failureText) {
    const protocol::CGameConnection::VersionCheck check = connection_.CheckVersion();
    if (check.matches)
        return true;
    failureText = check.text;
    SetRequiredVersion(check.requiredMajor, check.requiredMinor);
    return false;
}

bool CBotApp::CreateMainWindow() {
    // The order follows the references: the model needs the player and the requests, the bridge
    // needs the model, and the session needs the context with its panes filled in. The player, the
    // services and the requests exist before what they must call, so they get the model or the
    // session by a setter afterwards.
    requests_ = std::make_unique<table::CConnectionRequests>(connection_, identity_,
                                                             [this] { RestartClient(); });
    player_ = std::make_unique<CBotPlayer>(loop_, options_, log_);
    model_ = std::make_unique<table::CTableModel>(*player_, *requests_, statusView_);
    model_->SetIdentity(identity_.chairNo, identity_.IsWatcher());
    model_->SetNoStartButtonRoom((RoomFlags() & protocol::kRoomFlagNoStartButton) != 0);
    player_->SetModel(model_.get());
    player_->SetCloseRequest([this] { services_.PostCloseRequest(); });
    player_->SetLookRequest([this] { return connection_.AskLookCards(); });
    bridge_ = std::make_unique<table::CTableEventsBridge>(*model_, roster_, identity_);

    context_ = std::make_unique<protocol::SessionContext>(
        protocol::SessionContext{identity_, roster_, round_, result_, connection_, {}, true});
    // One services object stands for all panes but the table; only table events travel through the
    // bridge to the model.
    context_->panes.chat = &services_;
    context_->panes.table = bridge_.get();
    context_->panes.players = &services_;
    context_->panes.boxes = &services_;
    context_->panes.wait = &services_;
    context_->panes.app = &services_;
    // The hall link deciphers the deliveries with the hall key: the session needs none.
    session_ = std::make_unique<protocol::CTableSession>(*context_, protocol::ByteView{});
    services_.SetSession(session_.get());
    services_.SetStopRelay([this] { relay_.Quit(); });
    requests_->SetSession(session_.get());
    // Comes last because the watch's delivery callback uses session_ without a null check.
    if (!options_.standalone)
        WatchHallLink();
    return true;
}

void CBotApp::SetNotifyTarget() {
    relay_.SetTarget([this](net::NxlNotificationPtr notification) {
        // From the relay's thread to the loop's, in order.
        std::shared_ptr<net::NxlNotification> shared(std::move(notification));
        // The task shares ownership of the notification, which therefore lives until the loop has
        // handled it. Session and closing are tested when the task runs, not when it is posted,
        // because the table may be left in between; the log line is written even for a
        // notification that is then dropped.
        loop_.PostTask([this, shared] {
            log_.Write("notify: " + std::to_string(shared->RequestId()));
            if (session_ != nullptr && !services_.Closed())
                session_->OnNotify(*shared);
        });
    });
}

// The deliveries as they come, and the hall watch when the link finds the hall gone (it then
// ends the program at once, without an exit report); the one check a second after the start
// is for a link that never came up. An idle player is never woken to ask.
void CBotApp::WatchHallLink() {
    hallWatch_ = std::make_unique<shell::CHallLinkWatch>(HallLink(), hallLoop_);
    hallWatch_->Start(
        [this](std::uint32_t type, std::vector<std::uint8_t>& plain) {
            session_->OnHallDeliveryDeciphered(static_cast<std::int32_t>(type), plain);
        },
        [this] { CheckHall(); });
    loop_.SetTimer(
        kHallWatchTimer, 1000, [this](std::uint32_t) { CheckHall(); }, false);
}

void CBotApp::CheckHall() {
    if (session_ != nullptr)
        session_->OnHallWatch();
}

// Without a hall the bot is its own roster: one player record, then the table is entered.
void CBotApp::EnterStandalone() {
    // The chair comes from the launch line and may lie outside the roster; then the program is
    // closed instead of entering a table.
    protocol::PlayerInfo* own = roster_.PlayerSlot(identity_.chairNo);
    if (own == nullptr) {
        log_.Write("standalone: chair out of range");
        services_.CloseMainWindow();
        return;
    }
    own->SetUserId(identity_.userId);
    own->SetUserName("bot" + std::to_string(identity_.userId));
    own->SetTableNo(identity_.tableNo);
    own->SetChairNo(identity_.chairNo);
    roster_.Table().SetTableNo(identity_.tableNo);
    // Called last, because the session goes on from a roster that must already hold the player and
    // the table number.
    session_->OnRosterReady();
}

void CBotApp::RestartClient() {
    log_.Write("table status lost: restarting");
    // Only marks the restart. The new process is started by Restart, with this connection already
    // closed so that the seat is not held twice from here.
    SetRestartOnExit(true);
    connection_.Disconnect();
    services_.CloseMainWindow();
}

bool CBotApp::Restart() {
    PrepareRestartLaunch();
    std::vector<std::string> args = FormatBotOptions(options_);
    // The launch line goes after the options, as the one operand that ParseBotOptions requires.
    args.push_back(shell::FormatLaunchCommandLine(Launch(), true));
    return StartProgram(platform::GetOwnProgramPath(), args);
}

void CBotApp::ShutDown() {
    // The watch goes first, as its callbacks lead into the session. The relay is stopped only
    // after its target and the connection are gone.
    hallWatch_.reset();
    relay_.SetTarget(nullptr);
    connection_.Disconnect();
    relay_.Quit();
}

void CBotApp::ShowMessage(std::string_view text, shell::MessageIcon) {
    log_.Write("message: " + std::string(text));
}

void CBotApp::ShowWaitText(std::string_view text) {
    log_.Write("wait: " + std::string(text));
}

void CBotApp::PauseForUser(int milliseconds) {
    // Nobody reads a computer player's texts; a short pause keeps the order of a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 100)));
}

}  // namespace kelt::bot
