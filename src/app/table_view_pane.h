#pragma once

#include <QPointer>
#include <QWidget>

#include "app/pane_factory.h"
#include "table/protocol_bridge.h"
#include "table/widgets/table_view.h"
#include "ui/skinned_pane.h"

namespace kelt::app {

// The links of the table pane to the protocol layer, made before the view that uses them.
struct TablePaneLinks {
    TablePaneLinks(kelt::protocol::CRoundStatus& round,
                   kelt::protocol::CCardGameConnection& connection,
                   const kelt::protocol::ClientIdentity& identity, std::function<void()> restart)
        : status(round), requests(connection, identity, std::move(restart)) {}
    kelt::table::CRoundStatusView status;
    kelt::table::CConnectionRequests requests;
};

// The table pane of the main window: the painted view, played by the session's table events
// (through the model's protocol bridge), skinned by the frame.
class CTableViewPane : private TablePaneLinks,
                       public table::CTableView,
                       public kelt::table::CTableEventsBridge,
                       public kelt::ui::ISkinnedPane {
public:
    CTableViewPane(const PaneEnvironment& env, QWidget* parent);

    // ITableEvents
    void OnTableEntered(bool resumed) override;
    void OnBannerChanged() override { RedrawInfoBox(); }
    void ShowServerLost(const std::string& banner) override {
        if (!banner.empty()) {
            table::CTableView::Model().ShowServerAway();
        }
        ShowBanner(QString::fromStdString(banner));
    }
    int RunExitRequestDialog() override;
    // ISkinnedPane
    void ApplySkin() override;

private:
    void Restart();
    // The replay of the player's recent deals, one window at a time.
    void OpenReplayWindow();

    const PaneEnvironment& Env() const { return env_; }
    PaneEnvironment env_;
    QPointer<QWidget> replay_;
};

}  // namespace kelt::app
