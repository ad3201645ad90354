#pragma once

#include <memory>

#include "bot/bot_options.h"
#include "bot/bot_player.h"
#include "bot/bot_services.h"
#include "bot/decision_log.h"
#include "net/notify_relay.h"
#include "platform/event_loop.h"
#include "protocol/card_game_connection.h"
#include "protocol/client_identity.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/table_session.h"
#include "shell/game_app.h"
#include "shell/hall_link_watch.h"
#include "table/protocol_bridge.h"
#include "table/table_model.h"

namespace kelt::bot {

// The computer player: the client's start-up, connection, roster, table session and table
// model on an event loop, without widgets. Its "main window" is the loop: closing it ends
// the program.
class CBotApp : public shell::CCardGameApp {
public:
    explicit CBotApp(BotOptions options);
    ~CBotApp() override;

    // Start-up, the loop until the table is left, and the end. Returns the exit code.
    int Run();

    bool IsGameRunning() const override { return model_ != nullptr && model_->DealRunning(); }
    // The framework's restart, keeping this player's options (an environment variable alone
    // would not carry an option given on the command line).
    bool Restart() override;
    const CBotPlayer* Player() const { return player_.get(); }

protected:
    bool OpenLog() override;
    protocol::RoomInfo* RoomRecord() override { return &roster_.Room(); }
    bool ParseCommandLine(std::string_view commandLine) override;
    void ConnectHallLink() override;
    bool StartCommRelay() override;
    bool OpenConnection(bool& proxyFailed, std::string& proxyHost) override;
    bool CheckVersion(std::string& failureText) override;
    bool CreateMainWindow() override;
    void SetNotifyTarget() override;
    void ShutDown() override;
    void ShowMessage(std::string_view text, shell::MessageIcon icon) override;
    void ShowWaitText(std::string_view text) override;
    void PauseForUser(int milliseconds) override;

private:
    void WatchHallLink();
    void CheckHall();
    void EnterStandalone();
    void RestartClient();

    BotOptions options_;
    CDecisionLog log_;
    platform::CEventLoop loop_;
    shell::CEventLoopHallWatch hallLoop_{loop_};  // outlives the watch
    std::unique_ptr<shell::CHallLinkWatch> hallWatch_;
    protocol::ClientIdentity identity_;
    protocol::CRoster roster_;
    protocol::CRoundStatus round_;
    protocol::SessionResult result_;
    protocol::CCardGameConnection connection_;
    net::CGameCommThread relay_;

    CBotServices services_;
    table::CRoundStatusView statusView_;
    std::unique_ptr<table::CConnectionRequests> requests_;
    std::unique_ptr<CBotPlayer> player_;
    std::unique_ptr<table::CTableModel> model_;
    std::unique_ptr<table::CTableEventsBridge> bridge_;
    std::unique_ptr<protocol::SessionContext> context_;
    std::unique_ptr<protocol::CTableSession> session_;
};

}  // namespace kelt::bot
