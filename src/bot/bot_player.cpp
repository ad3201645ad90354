/*
 * Answers the table model's events in place of a human at the screen. OnTableEvent runs inside the
 * model's call, so calls back into the model are put off through a posted task or a timer. A turn
 * goes from the event to ScheduleMove, waits out the delay and then lets the model play by itself
 * in Move. turnSerial_ ties these steps together: it shows whether a turn already has its move and
 * whether a move ended the turn. SetModel must come before the first event that reads the model's
 * cards.
 */
#include "bot/bot_player.h"

#include <memory>

#include "bot/black_five_rule.h"
#include "table/replay_trace.h"

namespace kelt::bot {

namespace {

using table::TableEvent;
using table::TableEventKind;

// Loop timer ids: the model's timers keep their ids above this base.
constexpr std::uint32_t kModelTimerBase = 0x10000;
// The ids share one loop with the model's timers and the votes, so the ranges must not meet; the
// votes take 0x30000 to 0x3003F.
constexpr std::uint32_t kMoveTimer = 0x20001;
constexpr std::uint32_t kAnswerTimer = 0x20002;
constexpr std::uint32_t kStartTimer = 0x20003;
constexpr std::uint32_t kClearTimer = 0x20004;
constexpr std::uint32_t kLookTimer = 0x20005;
constexpr std::uint32_t kVoteTimerBase = 0x30000;
// A move that leaves the turn with us (a refused play) is tried again this many times; then
// the turn clock's time-out acts.
constexpr int kMaxRetries = 3;

std::string Codes(const std::vector<std::int32_t>& codes) {
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i)
        text += (i ? "," : "") + std::to_string(codes[i]);
    return text;
}

}  // namespace

CBotPlayer::CBotPlayer(platform::CEventLoop& loop, const BotOptions& options, CDecisionLog& log)
    : loop_(loop), options_(options), log_(log) {}

CBotPlayer::~CBotPlayer() {
    // The callbacks of these timers hold this player, so they must not fire after it is gone.
    for (std::uint32_t id : {kMoveTimer, kAnswerTimer, kStartTimer, kClearTimer, kLookTimer})
        loop_.KillTimer(id);
}

void CBotPlayer::After(std::uint32_t timerId, int ms, std::function<void()> task) {
    loop_.SetTimer(
        timerId, ms,
        [this, task = std::move(task)](std::uint32_t id) {
            // Killed before the task runs, because the task may set the same id again, as Move
            // does for a retry; killing it afterwards would cancel the new timer.
            loop_.KillTimer(id);
            task();
        },
        false);
}

// Also false for a watcher, whose own position shows another player's turn.
bool CBotPlayer::OwnTurnPlayable() const {
    return model_ != nullptr && !model_->Watching() &&
           model_->Seats().Clock().position == table::kOwnPosition && model_->PlayPhase() &&
           model_->DealRunning();
}

void CBotPlayer::ScheduleMove() {
    // OwnTurn and PlayPhase may both arrive for one turn; the second finds the serials equal and
    // adds no move. As moveSerial_ starts at -1 and turnSerial_ at 0, a turn can be scheduled even
    // before the first TurnChanged.
    if (!OwnTurnPlayable() || moveSerial_ == turnSerial_)
        return;
    moveSerial_ = turnSerial_;
    retries_ = 0;
    After(kMoveTimer, options_.delayMs, [this] { Move(); });
}

void CBotPlayer::Move() {
    // The turn may have ended during the delay, for instance by the turn clock, so the state is
    // tested again.
    if (!OwnTurnPlayable())
        return;
    // Copied first, since AutoPlayStep can raise TurnChanged and so advance turnSerial_ before it
    // returns.
    const int serial = turnSerial_;
    Log("move: lead=" + std::to_string(model_->Leading()) +
        " hand=" + Codes(model_->Cards().HandCodes(table::kOwnPosition)) + " table=" +
        Codes(std::vector<std::int32_t>(model_->LastPlay().begin(), model_->LastPlay().end())));
    model_->AutoPlayStep();
    // The count rises before the test: failed moves bring it to 1, 2 and 3, and the third is not
    // repeated. That makes three attempts in a turn, the first included.
    if (serial == turnSerial_ && OwnTurnPlayable() && ++retries_ < kMaxRetries) {
        Log("move: turn still ours, trying again");
        After(kMoveTimer, options_.delayMs, [this] { Move(); });
    }
}

void CBotPlayer::OnTableEvent(const TableEvent& e) {
    if (table::CReplayTrace::IsStateChange(e.kind) && e.kind != TableEventKind::Selection) {
        Log("table: " + table::FormatTableEvent(e));
    }
    switch (e.kind) {
        case TableEventKind::StartTimer: {
            const int id = e.id;
            loop_.SetTimer(
                kModelTimerBase + static_cast<std::uint32_t>(id), e.value,
                [this, id](std::uint32_t loopId) {
                    // Only the turn clock repeats. Other timers end before the model hears of
                    // them, so OnTimer may start the same id again.
                    if (id != table::kTurnClockTimer)
                        loop_.KillTimer(loopId);
                    if (model_ != nullptr)
                        model_->OnTimer(id);
                },
                id == table::kTurnClockTimer);
            break;
        }
        case TableEventKind::StopTimer:
            loop_.KillTimer(kModelTimerBase + static_cast<std::uint32_t>(e.id));
            break;
        case TableEventKind::TurnChanged:
            ++turnSerial_;
            break;
        case TableEventKind::OwnTurn:
        case TableEventKind::PlayPhase:
            // Posted: the model is still inside the call that began the turn.
            loop_.PostTask([this] { ScheduleMove(); });
            break;
        case TableEventKind::OwnPlay:
            // Only a result of 1 counts as a move made; other results are just logged.
            if (e.value == 1)
                ++moves_;
            Log("decided: play " + Codes(e.cards) + " result=" + std::to_string(e.value));
            break;
        case TableEventKind::OwnPass:
            if (e.value == 1)
                ++moves_;
            Log("decided: pass result=" + std::to_string(e.value));
            break;
        case TableEventKind::AskBlackFive: {
            const std::vector<std::int32_t> hand = model_->Cards().HandCodes(table::kOwnPosition);
            // The choice is made from the hand as it is now; the delay holds back only the answer.
            const bool show = ShouldShowBlackFive(options_.blackFive, hand);
            Log("decided: black five " + std::string(show ? "shown" : "kept") +
                " strength=" + std::to_string(HandStrength(hand)));
            After(kAnswerTimer, options_.delayMs, [this, show] { model_->AnswerBlackFive(show); });
            break;
        }
        case TableEventKind::DealStarted:
            if (options_.askLookCards && model_->Watching() && askLook_) {
                After(kLookTimer, options_.delayMs, [this] {
                    Log(std::string("decided: ask to look, ") + (askLook_() ? "sent" : "failed"));
                });
            }
            break;
        case TableEventKind::ShowResult:
            ++deals_;
            // Even with no delay the timer lets the model finish reporting the result before its
            // table is cleared.
            After(kClearTimer, 0, [this] { model_->ClearTable(); });
            break;
        case TableEventKind::Control:
            if (e.id == table::kStartButton && e.flag) {
                After(kStartTimer, options_.delayMs, [this] {
                    Log("decided: start");
                    model_->OnStart();
                });
            }
            break;
        case TableEventKind::AskExitVote: {
            const bool agree = options_.agreeToExit;
            Log("decided: exit vote " + std::string(agree ? "agree" : "refuse") + " for user " +
                std::to_string(e.id));
            // Copied because the event is only borrowed for this call, while the vote is cast
            // later.
            const std::int32_t user = e.id;
            const int chair = e.chair;
            const std::int32_t value = e.value;
            // Requests close together get separate timers, so one vote does not displace another;
            // the ids come round again after 64.
            After(
                kVoteTimerBase + (nextVoteTimer_++ % 64), options_.delayMs,
                [this, user, chair, value, agree] { model_->VoteExit(user, chair, value, agree); });
            break;
        }
        case TableEventKind::StartFailed:
            Log("start failed (" + e.text + "): leaving");
            if (close_)
                loop_.PostTask(close_);
            break;
        default:
            break;
    }
}

}  // namespace kelt::bot
