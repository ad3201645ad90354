/*
 * Builds the frame's panes and wires them to the application, the roster and the game connection
 * through small callbacks. Most panes are remembered in guarded pointers, which turn null when the
 * widget is deleted, and callbacks between panes test these pointers when they run. This lets the
 * frame create the panes in different orders. Once the panes exist, the session can be given its
 * pointers and the keyboard order can be set.
 */
#include "app/pane_factory.h"

#include "app/first_paint_mark.h"
#include "app/table_view_pane.h"
#include "chat/game_chat_view.h"
#include "panels/operate_view.h"
#include "panels/player_details_dlg.h"
#include "panels/player_view.h"
#include "platform/folders.h"
#include "platform/startup_marks.h"
#include "protocol/card_game_connection.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/session_context.h"
#include "protocol/session_text.h"
#include "shell/game_app.h"
#include "shell/game_settings.h"
#include "shell/local_paths.h"
#include "shell/widgets/main_frame.h"
#include "table/widgets/game_sound.h"
#include "ui/skin_manager.h"
#include "web/advert_view2.h"
#include "webfilter/url_filter.h"

namespace kelt::app {

QWidget* CPaneFactory::CreateTableView(shell::CMainFrame&, QWidget* parent) {
    // The pane's links take the round and the connection as references, so a missing one has to be
    // caught before construction. The caller gets null and no pane is remembered.
    if (m_env.round == nullptr || m_env.connection == nullptr || m_env.session == nullptr ||
        m_env.roster == nullptr) {
        return nullptr;
    }
    m_table = new CTableViewPane(m_env, parent);
    if (platform::StartupMarksWanted()) {
        // Owned by the table. The first paint of all, and the first that shows the user in his
        // chair with his hand or, before a deal, the start button (the own hand is position 4).
        new CFirstPaintMark(m_table, "table_painted");
        new CFirstPaintMark(m_table, "seated_table_painted", [table = m_table] {
            const table::CTableModel& model = table->table::CTableView::Model();
            return model.OwnChair() >= 0 &&
                   (model.Controls().startShown || model.Cards().HandCount(4) > 0);
        });
    }
    // Does nothing if the advert pane is not there yet; CreateAdvertView then makes the link.
    ConnectScoreBoard();
    return m_table;
}

// Called after the table and after the advert pane is made, so whichever comes second finds both
// and connects them. Each successful call adds new connections, because lambdas cannot be
// recognised as duplicates: a further call for the same pair would run the handlers twice.
void CPaneFactory::ConnectScoreBoard() {
    if (!m_table || !m_advert) {
        return;
    }
    web::CAdvertView2* board = m_advert.data();
    const protocol::CRoundStatus* round = m_env.round;
    // The board is the context object, so Qt drops the connection when either the table or the
    // board is deleted. The round is a plain pointer and must outlive both.
    QObject::connect(m_table.data(), &table::CTableView::tableRestored, board, [board, round] {
        for (int chair = 0; chair < 5; ++chair) {
            // The scores lie in consecutive slots, one per chair: chair 3 has its last score at
            // kLastScoreFirst + 3 and its total at kTotalScoreFirst + 3.
            board->SetLastResult(chair, round->Value(table::IRoundStatus::kLastScoreFirst + chair));
            board->SetTotal(chair, round->Value(table::IRoundStatus::kTotalScoreFirst + chair));
        }
        board->OnGameEntered(std::nullopt);
    });
    // A new deal does not read the scores again; the values already on the board stay as they were
    // set.
    QObject::connect(m_table.data(), &table::CTableView::dealStarted, board,
                     [board] { board->OnGameEntered(std::nullopt); });
}

// Has no null check of its own: the skin engine is handed on as it is, even when null. Button
// commands go to the frame by their id, so the frame must outlive the pane's callbacks.
QWidget* CPaneFactory::CreateOperateView(shell::CMainFrame& frame, QWidget* parent) {
    shell::CMainFrame* window = &frame;
    m_operate = new panels::COperateView(
        m_env.engine, [window](int id) { window->OnCommand(id); },
        [this] {
            // The table's colour where the skin has no panel background.
            return m_table ? m_table->palette().color(QPalette::Window) : QColor(0, 64, 0);
        },
        parent);
    return m_operate;
}

QWidget* CPaneFactory::CreateAdvertView(shell::CMainFrame&, QWidget* parent) {
    if (m_env.app == nullptr || m_env.roster == nullptr) {
        return nullptr;
    }
    shell::CCardGameApp* app = m_env.app;
    protocol::CRoster* roster = m_env.roster;
    web::AdvertViewConfig config;
    config.domainFile = shell::GetDomainFilePath(app->Launch().hallWindow);
    webfilter::DomainKey key{};
    // The key is put into the configuration only when it could be read; otherwise the field keeps
    // its default.
    if (webfilter::ReadDomainKey(platform::GetPlatformIniPath(), key)) {
        config.domainKey = key;
    }
    // Worked out at each call, so a changed ini file or room address is picked up without
    // rebuilding the pane.
    config.pageAddress = [app, roster] {
        return webfilter::MakeAdvertAddress(shell::ReadAdvertAddress(app->GetGameIniPath()),
                                            protocol::Utf8(roster->Room().WebBase()),
                                            app->GameId());
    };
    web::CAdvertView2::Services services;
    services.chairName = [roster](int chair) {
        return protocol::Utf8(roster->GetChairName(chair));
    };
    services.smallScreen = app->IsSmallScreen();
    ui::CSkinManager* skins = m_env.skins;
    services.pageTint = [skins] {
        // The skin manager is optional. Without it the colour returned is an invalid QColor, which
        // the receiver can tell from a real one with isValid().
        if (skins == nullptr) {
            return QColor();
        }
        const ui::SkinColor c =
            skins->ReadColor("CommColors", "TableColor", ui::MakeSkinColor(0, 64, 0));
        return QColor(ui::SkinRed(c), ui::SkinGreen(c), ui::SkinBlue(c));
    };
    m_advert = new web::CAdvertView2(std::move(config), std::move(services), parent);
    // Makes the link if the table was built first; otherwise CreateTableView does it.
    ConnectScoreBoard();
    return m_advert;
}

QWidget* CPaneFactory::CreatePlayerView(shell::CMainFrame& frame, QWidget* parent) {
    if (m_env.app == nullptr || m_env.roster == nullptr || m_env.connection == nullptr) {
        return nullptr;
    }
    shell::CCardGameApp* app = m_env.app;
    shell::CMainFrame* window = &frame;
    protocol::CCardGameConnection* connection = m_env.connection;
    panels::PlayerViewConfig config;
    // The user id, watcher flag, colours, screen size and portrait folder are taken once, here.
    // The room options are a function instead, so a later change in them reaches the pane.
    config.ownUserId = app->UserId();
    config.watching = app->IsWatcher();
    config.roomOptions = [app] { return app->RoomOptions(); };
    config.colors = shell::ReadPlayerListColors(app->GetUserDataPath());
    config.smallScreen = app->IsSmallScreen();
    config.portraitDir = app->GetPortraitDir();
    panels::PlayerViewServices services;
    services.setChatInput = [this](const QString& text) {
        // The chat pane may be built after the player list or be gone already; text that arrives
        // without it is dropped.
        if (m_chat) {
            m_chat->SetInputText(text);
        }
    };
    services.appendChat = [this](const std::string& markup) {
        if (m_chat) {
            m_chat->AppendChat(markup);
        }
    };
    services.showPlayerInHall = [app](std::int32_t userId) {
        app->PostToHall(shell::kHallShowPlayerMessage, app->MainWindowNumber(), userId);
    };
    services.callPlayer = [connection](std::int32_t userId) {
        return connection->CallPlayer(userId);
    };
    services.answerLookCards = [connection](std::int32_t watcher, bool allow) {
        return connection->AnswerLookCards(watcher, allow);
    };
    // Calling a player, a look request and the sliding window's clicks are always heard.
    services.playSound = [](int soundId) { table::PlayGameSoundDirect(soundId); };
    services.ownHandHasCards = [this] {
        // The own hand is the table's position 4.
        return m_table && m_table->table::CTableView::Model().Cards().HandCount(4) > 0;
    };
    services.mainWindow = [window]() -> QWidget* { return window; };
    // Game results reach the score board by way of the player list; with no advert pane they are
    // dropped.
    services.gameResult = [this](const protocol::GameResultNote& result) {
        if (m_advert) {
            m_advert->ApplyGameResult(result);
        }
    };
    m_players =
        new panels::CPlayerView(*m_env.roster, std::move(config), std::move(services), parent);
    return m_players;
}

QWidget* CPaneFactory::CreateChatView(shell::CMainFrame& frame, QWidget* parent) {
    if (m_env.app == nullptr || m_env.roster == nullptr || m_env.connection == nullptr) {
        return nullptr;
    }
    shell::CCardGameApp* app = m_env.app;
    shell::CMainFrame* window = &frame;
    protocol::CRoster* roster = m_env.roster;
    protocol::CCardGameConnection* connection = m_env.connection;
    chat::ChatViewServices services;
    services.sendChat = [connection](const std::string& text) {
        return connection->SendChat(text);
    };
    // Asked anew at each call, since the roster's answer can change while the pane lives.
    services.ownChatEmphasis = [app, roster] { return roster->HasChatEmphasis(app->UserId()); };
    services.openUrl = [window](const std::string& address) { window->OpenUrl(address); };
    m_chat = new chat::CChatView(std::move(services), parent);
    // The path is joined without adding a slash, so GetHallDir() has to end in one: "/x/" gives
    // "/x/Share/Image/face/", while "/x" would give "/xShare/Image/face/".
    m_chat->SetFaceDir(QString::fromStdString(platform::GetHallDir() + "Share/Image/face/"));
    return m_chat;
}

// No pointer is kept to this pane, so it takes no part in the session's slots or in the focus
// order.
QWidget* CPaneFactory::CreateChatView2(shell::CMainFrame&, QWidget* parent) {
    return new chat::CChatView2(parent);
}

// Also not remembered by the factory: the caller's pointer and the parent are what hold on to it.
QWidget* CPaneFactory::CreatePlayerDetailsWindow(shell::CMainFrame&, QWidget* parent) {
    if (m_env.app == nullptr) {
        return nullptr;
    }
    shell::CCardGameApp* app = m_env.app;
    panels::CPlayerDetailsDlg::Services services;
    services.portraitDir = app->GetPortraitDir();
    services.showPlayerInHall = [app](std::int32_t userId) {
        app->PostToHall(shell::kHallShowPlayerMessage, app->MainWindowNumber(), userId);
    };
    services.playSoundDirect = [](int soundId) { table::PlayGameSoundDirect(soundId); };
    return new panels::CPlayerDetailsDlg(std::move(services), parent);
}

// Copies the pointers as they stand now, so it belongs after the panes are created; a pane not
// built yet gives null. The copies are plain pointers and do not turn null when a pane is deleted
// later.
void CPaneFactory::FillSessionPanes(protocol::SessionPanes& panes) const {
    panes.table = m_table.data();
    panes.chat = m_chat.data();
    panes.players = m_players.data();
    panes.advert = m_advert.data();
}

void CPaneFactory::SetFocusOrder() const {
    // Tab walks the window as it is laid out: the table, the buttons above the tabs, the tabs'
    // pages, the player list, then the chat.
    QWidget* previous = nullptr;
    // Each call places one pane directly after the previous one, so the pairs must be linked from
    // front to back.
    for (QWidget* pane : std::initializer_list<QWidget*>{
             m_table.data(), m_operate.data(), m_advert.data(), m_players.data(), m_chat.data()}) {
        if (pane == nullptr) {
            // A missing pane leaves previous alone, so its neighbours are joined: without the
            // buttons and the advert, the order is table, player list, chat.
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, pane);
        }
        previous = pane;
    }
}

table::CTableView* CPaneFactory::TableView() const {
    return m_table.data();
}

}  // namespace kelt::app
