/*
 * Answers the table session's requests to its application without a window. Session calls go
 * through Post and run later on the event loop, message boxes get an immediate reply and a log
 * line, and hall traffic is passed on to the app. closed_ is the shared end state: once
 * CloseMainWindow or QuitNow sets it, posted calls and waiting look answers are dropped while the
 * loop is told to quit. SetSession must come before posted calls run, or they do nothing.
 */
#include "bot/bot_services.h"

#include <random>

#include "protocol/hall_delivery.h"

namespace kelt::bot {

namespace {
constexpr std::uint32_t kPulseTimer = 0x40001;
constexpr std::uint32_t kCloseTimer = 0x40002;
constexpr std::uint32_t kCloseRequestTimer = 0x40003;
// Answers to watchers' look requests wait on timers of their own, a few at once.
constexpr std::uint32_t kLookAnswerTimerBase = 0x41000;
// Ids 0x41000 to 0x41007 are used in turn; a ninth request takes the first one again.
constexpr std::uint32_t kLookAnswerTimers = 8;
}  // namespace

CBotServices::CBotServices(shell::CGameApp& app, platform::CEventLoop& loop,
                           const BotOptions& options, CDecisionLog& log,
                           protocol::CCardGameConnection& connection)
    : app_(app),
      loop_(loop),
      options_(options),
      log_(log),
      connection_(connection),
      pace_(options.delayMs, std::random_device{}()) {}

CBotServices::~CBotServices() {
    for (std::uint32_t i = 0; i < kLookAnswerTimers; ++i) loop_.KillTimer(kLookAnswerTimerBase + i);
}

// The session and closed_ are tested when the task runs, not when it is posted, so a call still
// queued at closing time has no effect.
void CBotServices::Post(std::function<void(protocol::CTableSession&)> call) {
    loop_.PostTask([this, call = std::move(call)] {
        if (session_ != nullptr && !closed_)
            call(*session_);
    });
}

void CBotServices::PostEnterTable() {
    Post([](protocol::CTableSession& s) { s.OnEnterTable(); });
}

void CBotServices::PostCloseRequest() {
    Post([](protocol::CTableSession& s) { s.RequestClose(); });
}

// When the time is up the request is posted like any other, so it passes the same checks in Post.
void CBotServices::PostCloseRequestAfter(int milliseconds) {
    loop_.SetTimer(
        kCloseRequestTimer, milliseconds, [this](std::uint32_t) { PostCloseRequest(); }, false);
}

void CBotServices::PostCloseConfirm() {
    Post([](protocol::CTableSession& s) { s.ConfirmAndLeave(); });
}

void CBotServices::PostLeaveNow() {
    Post([](protocol::CTableSession& s) { s.LeaveNow(); });
}

void CBotServices::CloseMainWindow() {
    log_.Write("closing");
    closed_ = true;
    loop_.Quit(0);
}

void CBotServices::QuitNow() {
    log_.Write("the hall is gone: quitting");
    closed_ = true;
    loop_.Quit(0);
}

void CBotServices::StopCommThread() {
    // The stop function is optional; without one there is nothing to stop here.
    if (stopRelay_)
        stopRelay_();
}

void CBotServices::StartPulseTimer(int seconds) {
    loop_.SetTimer(kPulseTimer, seconds * 1000, [this](std::uint32_t) {
        if (session_ != nullptr)
            session_->OnPulseTimer();
    });
}

void CBotServices::StartCloseTimer(int milliseconds) {
    loop_.SetTimer(
        kCloseTimer, milliseconds,
        [this](std::uint32_t) {
            if (session_ != nullptr)
                session_->OnCloseTimer();
        },
        false);
}

bool CBotServices::HallAlive() const {
    // A standalone bot has no hall link to ask, so it counts the hall as alive and the link is not
    // consulted.
    return options_.standalone || app_.HallLink().IsAlive();
}

bool CBotServices::RestartOnExit() const {
    return app_.RestartOnExit();
}

void CBotServices::SendExitReport(const protocol::ExitReport& report) {
    // Without a hall there is nobody to report to. Otherwise the report's type becomes the flag
    // that says whether the player was in a game.
    if (options_.standalone)
        return;
    const protocol::Bytes data = report.Encode();
    app_.HallLink().SendExitReport(report.Type() == shell::kHallExitReportWasPlaying, data);
}

void CBotServices::SendHallMessage(std::int32_t message, std::int32_t first, std::int32_t second) {
    app_.PostToHall(static_cast<std::uint32_t>(message), first, second);
}

// Returns OK without waiting, so the caller goes on as if the box had been confirmed; the
// message's text survives only in the log.
int CBotServices::ShowTimedMessage(const protocol::TimedMessage& message) {
    log_.Write("box: " + message.text + " -> ok");
    return protocol::kAnswerOk;
}

void CBotServices::ShowTimedMessageModeless(const protocol::TimedMessage& message) {
    log_.Write("notice: " + message.text);
    PostCloseRequest();
}

void CBotServices::Show(const std::string& text, int) {
    log_.Write("wait: " + text);
}

void CBotServices::AppendChat(const std::string& markup) {
    log_.Write("chat: " + markup);
}

void CBotServices::AskLookCards(std::int32_t watcherUserId) {
    // The answer is fixed and logged when the request arrives, and only its sending is delayed.
    const bool allow = options_.allowLookCards;
    log_.Write("decided: look request of " + std::to_string(watcherUserId) +
               (allow ? " allowed" : " forbidden"));
    loop_.SetTimer(
        kLookAnswerTimerBase + (nextLookAnswer_++ % kLookAnswerTimers), pace_.AnswerDelayMs(),
        [this, watcherUserId, allow](std::uint32_t id) {
            loop_.KillTimer(id);
            // The bot may have closed during the wait, in which case no answer goes out on the
            // connection.
            if (!closed_)
                connection_.AnswerLookCards(watcherUserId, allow);
        },
        false);
}

}  // namespace kelt::bot
