#include "shell/widgets/pane_factory.h"

#include "chat/game_chat_view.h"
#include "panels/player_view.h"
#include "platform/folders.h"
#include "protocol/card_game_connection.h"
#include "protocol/roster.h"
#include "protocol/sinks/table_events.h"
#include "shell/game_app.h"
#include "shell/widgets/main_frame.h"
#include "shell/widgets/placeholder_pane.h"

namespace kelt::shell {

QWidget* CreateTableViewPane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("牌桌"), parent);
}

QWidget* CreateOperatePane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("操作"), parent);
}

QWidget* CreateAdvertPane(const PaneEnvironment&, QWidget* parent) {
    return new CPlaceholderPane(QStringLiteral("广告"), parent);
}

QWidget* CreatePlayerListPane(const PaneEnvironment& env, QWidget* parent) {
    if (env.app == nullptr || env.roster == nullptr || env.connection == nullptr) {
        return new CPlaceholderPane(QStringLiteral("玩家列表"), parent);
    }
    CCardGameApp* app = env.app;
    CMainFrame* frame = env.frame;
    protocol::CCardGameConnection* connection = env.connection;
    panels::PlayerViewConfig config;
    config.ownUserId = app->UserId();
    config.watching = app->IsWatcher();
    config.roomOptions = app->RoomOptions();
    config.colors = ReadPlayerListColors(app->GetUserDataPath());
    config.smallScreen = app->IsSmallScreen();
    config.portraitDir = app->GetPortraitDir();
    panels::PlayerViewServices services;
    services.setChatInput = [frame](const QString& text) {
        if (auto* chat = dynamic_cast<chat::CGameChatView*>(frame->ChatView())) {
            chat->SetInputText(text);
        }
    };
    services.appendChat = [frame](const std::string& markup) {
        if (auto* chat = dynamic_cast<chat::CGameChatView*>(frame->ChatView())) {
            chat->AppendChat(markup);
        }
    };
    services.showPlayerInHall = [app](std::int32_t userId) {
        app->PostToHall(kHallShowPlayerMessage, app->MainWindowNumber(), userId);
    };
    services.callPlayer = [connection](std::int32_t userId) {
        return connection->CallPlayer(userId);
    };
    services.answerLookCards = [connection](std::int32_t watcher, bool allow) {
        return connection->AnswerLookCards(watcher, allow);
    };
    services.playSound = [app](int soundId) { app->PlayGameSound(soundId, 1); };
    services.ownHandHasCards = [frame] {
        auto* table = dynamic_cast<protocol::ITableEvents*>(frame->TableView());
        return table != nullptr && table->IsGameRunning();
    };
    services.mainWindow = [frame]() -> QWidget* { return frame; };
    return new panels::CPlayerView(*env.roster, std::move(config), std::move(services), parent);
}

QWidget* CreateChatPane(const PaneEnvironment& env, QWidget* parent) {
    if (env.app == nullptr || env.roster == nullptr || env.connection == nullptr) {
        return new CPlaceholderPane(QStringLiteral("聊天"), parent);
    }
    CCardGameApp* app = env.app;
    CMainFrame* frame = env.frame;
    protocol::CRoster* roster = env.roster;
    protocol::CCardGameConnection* connection = env.connection;
    chat::ChatViewServices services;
    services.sendChat = [connection](const std::string& text) {
        return connection->SendChat(text);
    };
    services.ownChatEmphasis = [app, roster] { return roster->HasChatEmphasis(app->UserId()); };
    services.openUrl = [frame](const std::string& address) { frame->OpenUrl(address); };
    auto* view = new chat::CChatView(std::move(services), parent);
    view->SetFaceDir(QString::fromStdString(platform::GetHallDir() + "Share/Image/face/"));
    return view;
}

QWidget* CreateChatPane2(const PaneEnvironment&, QWidget* parent) {
    return new chat::CChatView2(parent);
}

QWidget* CreatePlayerDetailsWindow(const PaneEnvironment&, QWidget*) {
    return nullptr;
}

}  // namespace kelt::shell
