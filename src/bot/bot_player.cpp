/*
 * Turns table events into the computer player's reactions. OnTableEvent feeds the deal tracker
 * first, then arms a timer, posts a task or counts, so that calls which act on the model run later
 * from the event loop. An own turn goes from a posted ScheduleMove, which plans and picks the
 * wait, to Move, which carries the plan out or lets the table auto-play. turnSerial_ ties the two
 * together: it grows with each TurnChanged, and one turn gets one plan. SetModel has to come
 * before the first turn, since no move is scheduled while model_ is null.
 */
#include "bot/bot_player.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "bot/black_five_rule.h"
#include "table/play_rules.h"
#include "table/replay_trace.h"

namespace kelt::bot {

namespace {

using table::TableEvent;
using table::TableEventKind;

// Loop timer ids: the model's timers keep their ids above this base.
constexpr std::uint32_t kModelTimerBase = 0x10000;
// Each kind of reaction has its own id, so a move, an answer and a start can wait side by side.
// They stay clear of the model's timers as long as the model's ids do not exceed 0x10000, which
// maps to 0x20000.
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

std::uint64_t FreshSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

// The brain is built here for options.level, while later decisions read options_ again, so the
// referenced options must outlive the player and keep their level.
CBotPlayer::CBotPlayer(platform::CEventLoop& loop, const BotOptions& options, CDecisionLog& log)
    : loop_(loop), options_(options), log_(log), pace_(options.delayMs, FreshSeed()) {
    strategy::PlayerOptions brain;
    brain.seed = FreshSeed();
    brain.budget = options.budget;
    brain_ = strategy::MakeComputerPlayer(options.level, brain);
}

CBotPlayer::~CBotPlayer() {
    for (std::uint32_t id : {kMoveTimer, kAnswerTimer, kStartTimer, kClearTimer, kLookTimer})
        loop_.KillTimer(id);
}

void CBotPlayer::After(std::uint32_t timerId, int ms, std::function<void()> task) {
    loop_.SetTimer(
        timerId, ms,
        [this, task = std::move(task)](std::uint32_t id) {
            // Killed before the task runs, because the task may arm the same id again: Move does
            // so for a retry, and a kill afterwards would cancel that retry.
            loop_.KillTimer(id);
            task();
        },
        false);
}

// Asked both when a move is scheduled and when its timer fires, since the turn or the deal may
// have ended during the wait.
bool CBotPlayer::OwnTurnPlayable() const {
    return model_ != nullptr && !model_->Watching() &&
           model_->Seats().Clock().position == table::kOwnPosition && model_->PlayPhase() &&
           model_->DealRunning();
}

// The tracker's view is built from events alone, so it is checked against the model before the
// brain may use it: same chair, same turn, same leading state and same cards. A mismatch means
// auto-play for this turn.
bool CBotPlayer::ViewAgreesWithTable() const {
    const strategy::DealView& view = tracker_.View();
    if (!view.complete || view.self != model_->OwnChair() ||
        view.turn.current != model_->OwnChair() || view.turn.leading != model_->Leading())
        return false;
    std::vector<std::int32_t> held = model_->Cards().HandCodes(table::kOwnPosition);
    std::vector<std::int32_t> seen = view.hand;
    // Sorted copies make the order of the cards irrelevant, while a card held twice must still
    // appear twice in both.
    std::sort(held.begin(), held.end());
    std::sort(seen.begin(), seen.end());
    return held == seen;
}

// Sets difficulty and forced even when it returns nothing, because the wait before an auto-play
// move is computed from them too.
std::optional<strategy::Decision> CBotPlayer::Plan(double& difficulty, bool& forced) {
    const table::CardList hand = model_->Cards().HandList(table::kOwnPosition);
    // A leading player is not forced by this test; a follower is when nothing in the hand beats
    // the last play. Without a brain's estimate the difficulty is 0.0 if forced and 0.5 otherwise.
    forced = !model_->Leading() && table::HandCannotBeat(hand, model_->LastPlay());
    difficulty = forced ? 0.0 : 0.5;
    if (options_.level == strategy::Level::Basic || !ViewAgreesWithTable())
        return std::nullopt;
    strategy::Decision d = brain_->Choose(tracker_.View());
    difficulty = d.difficulty;
    forced = forced || d.difficulty <= 0.0;
    return d;
}

void CBotPlayer::ScheduleMove() {
    // OwnTurn and PlayPhase both post this call, possibly for the same turn. The serial lets the
    // first one that finds the turn playable plan the move and drops the rest, which would
    // otherwise restart the wait.
    if (!OwnTurnPlayable() || moveSerial_ == turnSerial_)
        return;
    moveSerial_ = turnSerial_;
    retries_ = 0;
    const auto start = std::chrono::steady_clock::now();
    double difficulty = 0.0;
    bool forced = false;
    planned_ = Plan(difficulty, forced);
    const int spent = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    // The planning time is taken off the wait. At difficulty 0.5, unforced and at human pace, the
    // total is 1050 to 1550 ms, so 400 ms of thought leaves a wait of 650 to 1150 ms.
    const int delay = pace_.MoveDelayMs(difficulty, forced, spent);
    Log("plan: " + std::string(strategy::LevelName(options_.level)) +
        (options_.level != strategy::Level::Basic && !planned_ ? " (view lost)" : "") + " " +
        (planned_ ? (planned_->pass ? std::string("pass") : "play " + Codes(planned_->cards))
                  : std::string("auto-play")) +
        " thought=" + std::to_string(spent) + "ms wait=" + std::to_string(delay) + "ms");
    After(kMoveTimer, delay, [this] { Move(); });
}

void CBotPlayer::Move() {
    if (!OwnTurnPlayable())
        return;
    // Kept from before the move, because a TurnChanged event raised by the move increases
    // turnSerial_. An equal serial afterwards, with the turn still playable, means the move did
    // not end the turn.
    const int serial = turnSerial_;
    Log("move: lead=" + std::to_string(model_->Leading()) +
        " hand=" + Codes(model_->Cards().HandCodes(table::kOwnPosition)) + " table=" +
        Codes(std::vector<std::int32_t>(model_->LastPlay().begin(), model_->LastPlay().end())));
    // The plan is taken out and planned_ left empty, so a plan is tried once and a retry goes to
    // auto-play. A planned pass that the table does not allow also ends there.
    std::optional<strategy::Decision> planned;
    planned.swap(planned_);
    if (planned && planned->pass && model_->CanPass()) {
        model_->OnPass();
    } else if (planned && !planned->pass) {
        // The selection has to be made first: the validity check and OnPlay take no cards as
        // arguments and work on what the model has selected.
        model_->SelectCodes(planned->cards);
        if (model_->IsValidPlayQuiet()) {
            model_->OnPlay();
        } else {
            Log("move: the planned play is not valid here, auto-play instead");
            model_->AutoPlayStep();
        }
    } else {
        model_->AutoPlayStep();
    }
    // Counts attempts, not just repeats: a first and a second failure make retries_ 1 and 2 and
    // arm another try, the third makes it 3 and stops. ScheduleMove sets it back to 0 for a new
    // turn.
    if (serial == turnSerial_ && OwnTurnPlayable() && ++retries_ < kMaxRetries) {
        Log("move: turn still ours, trying again");
        After(kMoveTimer, pace_.MoveDelayMs(0.0, true), [this] { Move(); });
    }
}

void CBotPlayer::TrackDeal(const TableEvent& e) {
    switch (e.kind) {
        case TableEventKind::DealStarted:
            // Only a player at the table starts a view of the deal. For a watcher the view is
            // dropped.
            if (model_ != nullptr && !model_->Watching()) {
                tracker_.Start(model_->OwnChair(), e.chair, e.cards);
            } else {
                tracker_.Invalidate();
            }
            break;
        case TableEventKind::CardsPlayed:
            tracker_.Played(e.chair, e.cards);
            break;
        case TableEventKind::Passed:
            tracker_.Passed(e.chair);
            break;
        // The table takes the own play or pass as made once it is sent; no notice follows.
        case TableEventKind::OwnPlay:
            // Only a result of 1 counts as a play made. Recording any other would take cards out
            // of the view that are still in the hand, and ViewAgreesWithTable would then fail.
            if (e.value == 1 && model_ != nullptr)
                tracker_.Played(model_->OwnChair(), e.cards);
            break;
        case TableEventKind::OwnPass:
            if (e.value == 1 && model_ != nullptr)
                tracker_.Passed(model_->OwnChair());
            break;
        case TableEventKind::BlackFiveShown:
            tracker_.Shown(e.chair);
            break;
        // After these events the view can no longer be continued from the plays seen so far, so it
        // is given up; the next DealStarted begins a new one.
        case TableEventKind::Restored:
        case TableEventKind::Resync:
        case TableEventKind::TableReset:
            tracker_.Invalidate();
            break;
        default:
            break;
    }
}

void CBotPlayer::OnTableEvent(const TableEvent& e) {
    if (table::CReplayTrace::IsStateChange(e.kind) && e.kind != TableEventKind::Selection) {
        Log("table: " + table::FormatTableEvent(e));
    }
    // Runs before the reactions below, so that a decision made in the same call, such as the
    // black-five answer, sees a view that already includes this event.
    TrackDeal(e);
    switch (e.kind) {
        case TableEventKind::StartTimer:
            StartModelTimer(e.id, e.value);
            break;
        case TableEventKind::StopTimer:
            loop_.KillTimer(kModelTimerBase + static_cast<std::uint32_t>(e.id));
            break;
        case TableEventKind::TurnChanged:
            // The new serial is what allows ScheduleMove to plan again; without it the next own
            // turn would be taken for one already handled.
            ++turnSerial_;
            break;
        case TableEventKind::OwnTurn:
        case TableEventKind::PlayPhase:
            // Posted: the model is still inside the call that began the turn.
            loop_.PostTask([this] { ScheduleMove(); });
            break;
        case TableEventKind::OwnPlay:
            if (e.value == 1)
                ++moves_;
            Log("decided: play " + Codes(e.cards) + " result=" + std::to_string(e.value));
            break;
        case TableEventKind::OwnPass:
            if (e.value == 1)
                ++moves_;
            Log("decided: pass result=" + std::to_string(e.value));
            break;
        case TableEventKind::AskBlackFive:
            DecideBlackFive();
            break;
        case TableEventKind::DealStarted:
            if (options_.askLookCards && model_->Watching() && askLook_) {
                After(kLookTimer, pace_.AnswerDelayMs(), [this] {
                    Log(std::string("decided: ask to look, ") + (askLook_() ? "sent" : "failed"));
                });
            }
            break;
        case TableEventKind::ShowResult:
            ++deals_;
            After(kClearTimer, 0, [this] { model_->ClearTable(); });
            break;
        case TableEventKind::Control:
            if (e.id == table::kStartButton && e.flag) {
                After(kStartTimer, pace_.AnswerDelayMs(), [this] {
                    Log("decided: start");
                    model_->OnStart();
                });
            }
            break;
        case TableEventKind::AskExitVote:
            VoteOnExit(e);
            break;
        case TableEventKind::StartFailed:
            Log("start failed (" + e.text + "): leaving");
            if (close_)
                loop_.PostTask(close_);
            break;
        default:
            break;
    }
}

// The model's timers run on the bot's loop; the turn clock repeats, the others fire once.
void CBotPlayer::StartModelTimer(int id, int ms) {
    loop_.SetTimer(
        kModelTimerBase + static_cast<std::uint32_t>(id), ms,
        [this, id](std::uint32_t loopId) {
            // A one-shot timer is removed before the model hears of it, so a timer that the model
            // starts again under the same id from OnTimer survives.
            if (id != table::kTurnClockTimer)
                loop_.KillTimer(loopId);
            if (model_ != nullptr)
                model_->OnTimer(id);
        },
        id == table::kTurnClockTimer);
}

// Decides at once and delays only the answer. The brain judges when the policy is ByStrength and
// the view is complete; a fixed policy or an incomplete view goes to the rule that needs just the
// policy and the hand.
void CBotPlayer::DecideBlackFive() {
    const std::vector<std::int32_t> hand = model_->Cards().HandCodes(table::kOwnPosition);
    // The level's own judgement unless the options fix the answer; 初级's is the count.
    const bool show = options_.blackFive == BlackFivePolicy::ByStrength && tracker_.View().complete
                          ? brain_->ShowBlackFive(tracker_.View())
                          : ShouldShowBlackFive(options_.blackFive, hand);
    Log("decided: black five " + std::string(show ? "shown" : "kept") +
        " strength=" + std::to_string(HandStrength(hand)));
    After(kAnswerTimer, pace_.AnswerDelayMs(), [this, show] { model_->AnswerBlackFive(show); });
}

void CBotPlayer::VoteOnExit(const TableEvent& e) {
    const bool agree = options_.agreeToExit;
    Log("decided: exit vote " + std::string(agree ? "agree" : "refuse") + " for user " +
        std::to_string(e.id));
    // Copied because the event is only a reference and the vote is sent after this call has
    // returned.
    const std::int32_t user = e.id;
    const int chair = e.chair;
    const std::int32_t value = e.value;
    // Rotates through 64 ids, 0x30000 to 0x3003F, so votes on several requests can wait at the
    // same time; the 65th takes the first id again.
    After(kVoteTimerBase + (nextVoteTimer_++ % 64), pace_.AnswerDelayMs(),
          [this, user, chair, value, agree] { model_->VoteExit(user, chair, value, agree); });
}

}  // namespace kelt::bot
