/*
 * Joins the table widget to the session, the settings and the skin. The constructor chains three
 * bases: the links supply requests and status to the table view, whose model the events bridge
 * then works on. The table reaches the rest of the program through service callbacks, most of them
 * built from the environment and two from the pane itself. The other methods handle table entry,
 * the exit dialog, the skin, the replay window and the restart after a lost table state.
 */
#include "app/table_view_pane.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/sinks/chat_lines_sink.h"
#include "protocol/table_session.h"
#include "shell/game_app.h"
#include "table/widgets/exit_request_dlg.h"
#include "table/widgets/game_sound.h"
#include "table/widgets/replay_window.h"
#include "ui/game_message_box.h"
#include "ui/skin_engine.h"
#include "ui/skin_manager.h"

namespace kelt::app {

namespace {

// The callbacks capture plain pointers, which must outlive the table view. Each callback tests its
// pointer when it runs and falls back to an empty name, false, a default or no action.
table::TableViewServices MakeServices(const PaneEnvironment& env) {
    table::TableViewServices s;
    s.round = env.round;
    const kelt::protocol::CRoster* roster = env.roster;
    s.chairName = [roster](int chair) {
        return roster != nullptr ? kelt::platform::GbkToUtf8(roster->GetChairName(chair))
                                 : std::string();
    };
    s.chairDisplayName = [roster](int chair) {
        return roster != nullptr ? kelt::platform::GbkToUtf8(roster->GetChairDisplayName(chair))
                                 : std::string();
    };
    kelt::protocol::CTableSession* session = env.session;
    s.chat = [session](const std::string& markup) {
        // The chat pane is looked up through the session at each call, so one that is filled in
        // after the table was built is still found.
        if (session != nullptr && session->Context().panes.chat != nullptr) {
            session->Context().panes.chat->AppendChat(markup);
        }
    };
    kelt::protocol::CCardGameConnection* connection = env.connection;
    s.askLookCards = [connection] { return connection != nullptr && connection->AskLookCards(); };
    kelt::shell::CCardGameApp* app = env.app;
    s.bankerColor = [app] {
        return app != nullptr ? app->Settings().bankerColor
                              : kelt::shell::GameSettings::kDefaultBankerColor;
    };
    s.saveWidthFlag = [app] {
        if (app != nullptr) {
            kelt::shell::WriteWidthFlag(app->GetGameIniPath(), app->Settings().widthFlag);
        }
    };
    s.readWidthFlag = [app] {
        if (app == nullptr) {
            return 0;
        }
        // The value read is also stored in the settings, so a later saveWidthFlag writes this
        // value and not an older one.
        app->Settings().widthFlag = kelt::shell::ReadWidthFlag(app->GetGameIniPath());
        return static_cast<int>(app->Settings().widthFlag);
    };
    return s;
}

}  // namespace

// C++ builds the bases in the order the class declares them, not the order written here. The links
// must come first and the bridge last, since each later base uses the one before. Round,
// connection, session and roster are dereferenced here and must not be null.
CTableViewPane::CTableViewPane(const PaneEnvironment& env, QWidget* parent)
    : TablePaneLinks(*env.round, *env.connection, env.session->Context().identity,
                     [this] { Restart(); }),
      table::CTableView(TablePaneLinks::requests, TablePaneLinks::status, MakeServices(env),
                        parent),
      CTableEventsBridge(table::CTableView::Model(), *env.roster, env.session->Context().identity),
      env_(env) {
    TablePaneLinks::requests.SetSession(env.session);
    // These two services act on the pane itself, so they are added here; MakeServices knows only
    // the environment.
    services_.openReplay = [this] { OpenReplayWindow(); };
    ReplayButton()->show();
    services_.closeMainWindow = [this] {
        if (QWidget* w = window()) {
            w->close();
        }
    };
    if (env.app != nullptr) {
        SetSmallScreen(env.app->IsSmallScreen());
        table::CTableView::Model().SetCardSpacing(
            kelt::table::CardSpacing(env.app->Settings().widthFlag));
        SetSkinFolder(QString::fromStdString(env.app->GetExeDir()) +
                      QStringLiteral("/skins/skin1"));
        ApplyLook(env.app->Look());
    }
    // The setting is shared by all game message boxes. The lambda captures nothing, so it stays
    // valid after this pane is gone.
    kelt::ui::CGameMessageBox::SetSoundPlayer([](int id) { table::PlayGameSoundDirect(id); });
}

void CTableViewPane::OnTableEntered(bool resumed) {
    if (Env().roster != nullptr) {
        // Set before the bridge handles the entry, so the table already follows the room's flag
        // when the bridge goes to work.
        SetNoStartButtonRoom(
            (Env().roster->Room().RoomFlags() & kelt::protocol::kRoomFlagNoStartButton) != 0);
    }
    CTableEventsBridge::OnTableEntered(resumed);
}

// Runs the dialog modally and returns its result. The number of requests left goes from the model
// into the dialog and back, so the count carries over from one dialog to the next.
int CTableViewPane::RunExitRequestDialog() {
    kelt::protocol::CCardGameConnection* connection = Env().connection;
    table::CExitRequestDlg dlg(
        table::CTableView::Model().ExitRequestsLeft(),
        [connection](const std::string& reason) {
            return connection != nullptr && connection->AskExit(reason);
        },
        window());
    // Over the middle of the table, off every seat's clock.
    dlg.adjustSize();
    // The size is taken after adjustSize, so the centring uses the final one. A 301 by 201 dialog
    // centred on (800, 500) starts at (650, 400); PlaceClearOf then gets this spot, the areas to
    // keep visible and the window's bounds.
    QRect wanted(QPoint(), dlg.frameGeometry().size());
    wanted.moveCenter(mapToGlobal(rect().center()));
    dlg.move(kelt::ui::PlaceClearOf(wanted, KeepVisibleAreas(), window()->frameGeometry()));
    const int result = dlg.exec();
    // Written back whatever the result, because requests may have been used up even if the player
    // then dismissed the dialog.
    table::CTableView::Model().SetExitRequestsLeft(dlg.RequestsLeft());
    // A dismissed dialog returns 0, as with the Escape key, and counts as the choice to continue.
    return result == 0 ? table::CExitRequestDlg::kContinue : result;
}

// The colour and the pictures come from different sources, so each part is applied on its own when
// the other is missing.
void CTableViewPane::ApplySkin() {
    if (Env().skins != nullptr) {
        const kelt::ui::SkinColor c =
            Env().skins->ReadColor("CommColors", "TableColor", kelt::ui::MakeSkinColor(0, 64, 0));
        SetTableColor(QColor(kelt::ui::SkinRed(c), kelt::ui::SkinGreen(c), kelt::ui::SkinBlue(c)));
    }
    if (Env().engine != nullptr) {
        SetCloth(Env().engine->GetBitmapRes(QStringLiteral("TableCloth")));
        SetQuickSelectIcons({Env().engine->GetIconRes(QStringLiteral("Count1.ico")),
                             Env().engine->GetIconRes(QStringLiteral("Count2.ico")),
                             Env().engine->GetIconRes(QStringLiteral("Count3.ico")),
                             Env().engine->GetIconRes(QStringLiteral("bomb.ico"))});
    }
}

void CTableViewPane::OpenReplayWindow() {
    // At most one replay window is open at a time. This test relies on replay_ being null again
    // once the window has deleted itself on closing.
    if (replay_ != nullptr) {
        replay_->raise();
        replay_->activateWindow();
        return;
    }
    kelt::protocol::CCardGameConnection* connection = Env().connection;
    auto* window = new table::CReplayWindow(
        [connection](int back, kelt::protocol::DealCourseReply& out) {
            return connection != nullptr ? connection->FetchDealCourse(back, out)
                                         : table::CReplayWindow::Answer::Failed;
        },
        this->window());
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The deal is fetched before the window is shown, so a failed fetch never leaves an empty
    // window on the screen.
    if (!window->ShowDeal(0)) {
        // Read before the delete, because the answer is kept in the window.
        const bool unsupported = window->LastAnswer() == table::CReplayWindow::Answer::Unsupported;
        // WA_DeleteOnClose acts only on a close, and this window was never shown, so it is deleted
        // by hand.
        delete window;
        if (unsupported) {
            HideReplayEntry();  // a server from before the replay
        }
        QMessageBox::information(
            this->window(), QStringLiteral("牌局回放"),
            unsupported ? QStringLiteral("这个服务器不提供牌局回放。")
                        : QStringLiteral("还没有可以回放的牌局：牌局结束后才能回放。"));
        return;
    }
    // Stored only after success, so a failed attempt leaves the way free for another try.
    replay_ = window;
    window->show();
    window->activateWindow();
}

void CTableViewPane::Restart() {
    // The table can no longer be trusted and could not be fetched again: start afresh.
    if (Env().app != nullptr) {
        // Set before the disconnect and the close, so the exit they lead to already finds the wish
        // to restart.
        Env().app->SetRestartOnExit(true);
    }
    if (Env().connection != nullptr) {
        Env().connection->Disconnect();
    }
    if (QWidget* w = window()) {
        w->close();
    }
}

}  // namespace kelt::app
