#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "bot/bot_options.h"
#include "bot/decision_log.h"
#include "bot/human_pace.h"
#include "platform/event_loop.h"
#include "strategy/computer_player.h"
#include "strategy/deal_view.h"
#include "table/table_event.h"
#include "table/table_model.h"

namespace kelt::bot {

// Runs the table model for the computer player: the model's timers on the event loop, a move
// chosen at the player's level (初级: the table's auto-play) at a person's pace after each own
// turn begins, the black-five answer, exit votes and the start button after every deal. Every
// reaction is posted to the loop, never made inside the model's own call. What the chair sees
// of the deal is kept from the table's events; when that picture cannot be trusted (a restored
// table) the move falls back to auto-play.
class CBotPlayer : public table::ITableEventSink {
public:
    CBotPlayer(platform::CEventLoop& loop, const BotOptions& options, CDecisionLog& log);
    ~CBotPlayer() override;

    void SetModel(table::CTableModel* model) { model_ = model; }
    // Asked when the table cannot go on (the ready request failed).
    void SetCloseRequest(std::function<void()> close) { close_ = std::move(close); }
    // How a watcher asks the watched player to show his cards.
    void SetLookRequest(std::function<bool()> ask) { askLook_ = std::move(ask); }

    void OnTableEvent(const table::TableEvent& event) override;

    int MovesMade() const { return moves_; }
    int DealsPlayed() const { return deals_; }

private:
    void StartModelTimer(int id, int ms);
    void DecideBlackFive();
    void VoteOnExit(const table::TableEvent& e);
    void After(std::uint32_t timerId, int ms, std::function<void()> task);
    void ScheduleMove();
    void Move();
    // The level's choice for the own turn; nothing when auto-play is to move.
    std::optional<strategy::Decision> Plan(double& difficulty, bool& forced);
    bool ViewAgreesWithTable() const;
    void TrackDeal(const table::TableEvent& event);
    bool OwnTurnPlayable() const;
    void Log(const std::string& line) { log_.Write(line); }

    platform::CEventLoop& loop_;
    const BotOptions& options_;
    CDecisionLog& log_;
    table::CTableModel* model_ = nullptr;
    std::function<void()> close_;
    std::function<bool()> askLook_;
    CHumanPace pace_;
    std::unique_ptr<strategy::IComputerPlayer> brain_;
    strategy::CDealTracker tracker_;
    std::optional<strategy::Decision> planned_;

    int turnSerial_ = 0;
    int moveSerial_ = -1;  // the turn a move is scheduled for
    int retries_ = 0;
    int moves_ = 0;
    int deals_ = 0;
    std::uint32_t nextVoteTimer_ = 0;
};

}  // namespace kelt::bot
