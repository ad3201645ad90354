#pragma once

#include <functional>

#include "bot/bot_options.h"
#include "bot/decision_log.h"
#include "bot/human_pace.h"
#include "platform/event_loop.h"
#include "protocol/card_game_connection.h"
#include "protocol/sinks/app_services.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/sinks/message_boxes.h"
#include "protocol/sinks/player_list_events.h"
#include "protocol/sinks/wait_dialog_sink.h"
#include "protocol/table_session.h"
#include "shell/game_app.h"

namespace kelt::bot {

// What the table session asks of a main window, answered without one: posted calls go to
// the event loop, boxes are answered at once and written to the decision log, a watcher's
// request to look at the cards is answered by the setting, after a person's second or two.
class CBotServices : public protocol::IAppServices,
                     public protocol::IMessageBoxes,
                     public protocol::IWaitDialog,
                     public protocol::IChatLines,
                     public protocol::IPlayerListEvents {
public:
    CBotServices(shell::CGameApp& app, platform::CEventLoop& loop, const BotOptions& options,
                 CDecisionLog& log, protocol::CCardGameConnection& connection);
    ~CBotServices();

    void SetSession(protocol::CTableSession* session) { session_ = session; }
    void SetStopRelay(std::function<void()> stop) { stopRelay_ = std::move(stop); }
    bool Closed() const { return closed_; }

    // IAppServices.
    bool MainWindowExists() const override { return !closed_; }
    std::int32_t MainWindowId() const override { return app_.MainWindowNumber(); }
    void BringToForeground() override {}
    void PostEnterTable() override;
    void PostCloseRequest() override;
    void PostCloseRequestAfter(int milliseconds) override;
    void PostCloseConfirm() override;
    void PostLeaveNow() override;
    void CloseMainWindow() override;
    void QuitNow() override;
    void StopCommThread() override;
    void StartPulseTimer(int seconds) override;
    void StartNoticeTimer(int) override {}
    void StartCloseTimer(int milliseconds) override;
    void StartNoticeDownload() override {}
    bool HallAlive() const override;
    bool RestartOnExit() const override;
    void SendExitReport(const protocol::ExitReport& report) override;
    void SendHallMessage(std::int32_t message, std::int32_t first, std::int32_t second) override;
    void ShowPlayerDetails(const protocol::PlayerInfo&) override {}
    void PlaySound(int) override {}
    bool RejectLookCardsAsks() const override { return false; }

    // IMessageBoxes: a modal box is answered with OK; a modeless one ends at once and asks
    // for the close, as its countdown would.
    int ShowTimedMessage(const protocol::TimedMessage& message) override;
    void ShowTimedMessageModeless(const protocol::TimedMessage& message) override;

    // IWaitDialog.
    void Show(const std::string& text, int seconds) override;
    void Hide() override {}

    // IChatLines.
    void AppendChat(const std::string& markup) override;

    // IPlayerListEvents.
    void OnTableEntered() override {}
    void AddPlayerRow(const protocol::PlayerInfo&) override {}
    void RemovePlayerRow(std::int32_t) override {}
    void UpdateFromResult(const protocol::GameResultNote&) override {}
    void UpdateFromScores(const protocol::ScoresNote&) override {}
    void RefillPlayers() override {}
    void AskLookCards(std::int32_t watcherUserId) override;

private:
    void Post(std::function<void(protocol::CTableSession&)> call);

    shell::CGameApp& app_;
    platform::CEventLoop& loop_;
    const BotOptions& options_;
    CDecisionLog& log_;
    protocol::CCardGameConnection& connection_;
    protocol::CTableSession* session_ = nullptr;
    std::function<void()> stopRelay_;
    bool closed_ = false;
    CHumanPace pace_;  // a watcher's ask is answered after a person's second or two
    std::uint32_t nextLookAnswer_ = 0;
};

}  // namespace kelt::bot
