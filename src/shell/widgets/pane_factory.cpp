/*
 * Builds the frame's real panes and wires them to the application, roster and connection found in
 * the environment. Several factories return a named placeholder when a pointer they need is null,
 * so a frame can be built without a session. Panes do not know each other: where one needs
 * another, a callback asks the frame for the current pane at the moment of the call and checks its
 * type. Settings put into a config are read once, at creation, while the callbacks read their
 * values when called.
 */
#include "shell/widgets/pane_factory.h"

#include "chat/game_chat_view.h"
#include "panels/operate_view.h"
#include "panels/player_details_dlg.h"
#include "panels/player_view.h"
#include "platform/folders.h"
#include "protocol/card_game_connection.h"
#include "protocol/roster.h"
#include "protocol/session_text.h"
#include "shell/game_app.h"
#include "shell/game_settings.h"
#include "shell/local_paths.h"
#include "shell/widgets/main_frame.h"
#include "shell/widgets/placeholder_pane.h"
#include "table/widgets/table_view.h"
#include "table/widgets/table_view_pane.h"
#include "web/advert_view2.h"
#include "web/filter/url_filter.h"

namespace kelt::shell {

QWidget* CreateTableViewPane(const PaneEnvironment& env, QWidget* parent) {
    // The table needs the session; a frame without one (the frame's own tests) shows a
    // placeholder.
    if (env.session == nullptr || env.round == nullptr || env.connection == nullptr ||
        env.roster == nullptr) {
        return new CPlaceholderPane(QStringLiteral("牌桌"), parent);
    }
    return CreateTableView(env, parent);
}

QWidget* CreateOperatePane(const PaneEnvironment& env, QWidget* parent) {
    // Copied into a local so that the callbacks hold the pointer itself. Capturing env would leave
    // them with a reference that may be gone once this function returns.
    CMainFrame* frame = env.frame;
    return new panels::COperateView(
        env.engine, [frame](int id) { frame->OnCommand(id); },
        [frame] {
            // The table's colour where the skin has no panel background.
            QWidget* table = frame->TableView();
            // The table is looked up on each call, so no pointer to it is kept; the fixed green
            // serves while there is no table.
            return table != nullptr ? table->palette().color(QPalette::Window) : QColor(0, 64, 0);
        },
        parent);
}

QWidget* CreateAdvertPane(const PaneEnvironment& env, QWidget* parent) {
    if (env.app == nullptr || env.roster == nullptr) {
        return new CPlaceholderPane(QStringLiteral("广告"), parent);
    }
    CCardGameApp* app = env.app;
    protocol::CRoster* roster = env.roster;
    web::AdvertViewConfig config;
    config.domainFile = GetDomainFilePath();
    web::DomainKey key{};
    // The key is handed over only when it could be read; otherwise the config keeps its own
    // default.
    if (web::ReadDomainKey(platform::GetPlatformIniPath(), key)) {
        config.domainKey = key;
    }
    // The address is put together on each call, so a changed ini file or web base is picked up
    // without building the pane again.
    config.pageAddress = [app, roster] {
        return web::MakeAdvertAddress(ReadAdvertAddress(app->GetGameIniPath()),
                                      protocol::Utf8(roster->Room().WebBase()), app->GameId());
    };
    web::CAdvertView2::Services services;
    services.chairName = [roster](int chair) {
        return protocol::Utf8(roster->GetChairName(chair));
    };
    services.smallScreen = app->IsSmallScreen();
    return new web::CAdvertView2(std::move(config), std::move(services), parent);
}

QWidget* CreatePlayerListPane(const PaneEnvironment& env, QWidget* parent) {
    if (env.app == nullptr || env.roster == nullptr || env.connection == nullptr) {
        return new CPlaceholderPane(QStringLiteral("玩家列表"), parent);
    }
    CCardGameApp* app = env.app;
    CMainFrame* frame = env.frame;
    protocol::CCardGameConnection* connection = env.connection;
    panels::PlayerViewConfig config;
    // These values are fixed for the life of the pane; a later change in the application does not
    // reach it through this config.
    config.ownUserId = app->UserId();
    config.watching = app->IsWatcher();
    config.roomOptions = app->RoomOptions();
    config.colors = ReadPlayerListColors(app->GetUserDataPath());
    config.smallScreen = app->IsSmallScreen();
    config.portraitDir = app->GetPortraitDir();
    panels::PlayerViewServices services;
    services.setChatInput = [frame](const QString& text) {
        // The cast gives null when there is no chat pane or when it is of another kind, such as a
        // placeholder; the text is then dropped.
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
        // The own hand is the table's position 4.
        auto* table = dynamic_cast<CTableView*>(frame->TableView());
        // Without a real table the answer is false, the same as for an empty hand.
        return table != nullptr && table->Model().Cards().HandCount(4) > 0;
    };
    services.mainWindow = [frame]() -> QWidget* { return frame; };
    services.gameResult = [frame](const protocol::GameResultNote& result) {
        // A result that arrives while the slot holds no advert view, for example a placeholder, is
        // dropped.
        if (auto* board = dynamic_cast<web::CAdvertView2*>(frame->AdvertView())) {
            board->ApplyGameResult(result);
        }
    };
    // The roster goes in by reference, so the null check at the top must stay ahead of this line.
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
    // The user id and the emphasis are looked up when the view asks, not when it is built.
    services.ownChatEmphasis = [app, roster] { return roster->HasChatEmphasis(app->UserId()); };
    services.openUrl = [frame](const std::string& address) { frame->OpenUrl(address); };
    auto* view = new chat::CChatView(std::move(services), parent);
    // The two parts are joined without a separator, so the hall folder has to end in a slash:
    // "/hall/" gives "/hall/Share/Image/face/".
    view->SetFaceDir(QString::fromStdString(platform::GetHallDir() + "Share/Image/face/"));
    return view;
}

// Needs nothing from the environment and so has no placeholder case, which lets it stand in for
// the first chat view even without a session.
QWidget* CreateChatPane2(const PaneEnvironment&, QWidget* parent) {
    return new chat::CChatView2(parent);
}

QWidget* CreatePlayerDetailsWindow(const PaneEnvironment& env, QWidget* parent) {
    // Null instead of a placeholder: callers must be ready for having no details window.
    if (env.app == nullptr) {
        return nullptr;
    }
    CCardGameApp* app = env.app;
    panels::CPlayerDetailsDlg::Services services;
    services.portraitDir = app->GetPortraitDir();
    services.showPlayerInHall = [app](std::int32_t userId) {
        app->PostToHall(kHallShowPlayerMessage, app->MainWindowNumber(), userId);
    };
    services.playSoundDirect = [app](int soundId) { app->PlayGameSound(soundId, 1); };
    return new panels::CPlayerDetailsDlg(std::move(services), parent);
}

}  // namespace kelt::shell
