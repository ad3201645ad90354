#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "protocol/sinks/player_list_events.h"
#include "shell/game_settings.h"
#include "ui/slide_popup.h"

class QTreeWidgetItem;

namespace kelt::protocol {
class CRoster;
}
namespace kelt::ui {
class CColumnListCtrl;
class CSkinMenu;
}  // namespace kelt::ui

namespace kelt::panels {

class CPortraitImages;

// Who the list belongs to and how it looks; fixed for the client's life.
struct PlayerViewConfig {
    std::int32_t ownUserId = 0;
    bool watching = false;
    // The room options, read where they are used (the launch line's until the roster's
    // room record replaces them); bit 2: silver before level, menu value entries.
    std::function<std::int32_t()> roomOptions;
    shell::PlayerListColors colors;
    bool smallScreen = false;
    std::string portraitDir;  // ends with '/'
};

// What the list calls outside itself. Null members are skipped (a null request counts as a
// failed send).
struct PlayerViewServices {
    std::function<void(const QString&)> setChatInput;
    std::function<void(const std::string&)> appendChat;  // chat markup, UTF-8
    std::function<void(std::int32_t userId)> showPlayerInHall;
    std::function<bool(std::int32_t userId)> callPlayer;
    std::function<bool(std::int32_t watcherUserId, bool allow)> answerLookCards;
    std::function<void(int soundId)> playSound;
    // Whether the own hand holds cards (the look permission needs a deal in progress).
    std::function<bool()> ownHandHasCards;
    // The main window, for the look-cards slide-in's place.
    std::function<QWidget*()> mainWindow;
    // A deal's result after the rows took it (the score board follows it).
    std::function<void(const protocol::GameResultNote&)> gameResult;
};

// The player list: the seated players, then the watchers, one row each with name, level,
// points, silver and, for a watcher, whom he watches; a menu per row; the look-cards
// permission for watchers.
class CPlayerView : public QWidget, public protocol::IPlayerListEvents {
    Q_OBJECT
public:
    enum Command {
        kCmdName = 1900,
        kCmdDetails = 1901,
        kCmdLevel = 1902,
        kCmdPoints = 1903,
        kCmdSilver = 1904,
        kCmdCall = 1905,
        kCmdLookCards = 32782,
    };
    static constexpr int kSoundCall = 29013;
    static constexpr int kSoundAsk = 29015;
    static constexpr int kSoundClick = 29010;

    // The view keeps the portrait lists and hands them to the roster for its life.
    CPlayerView(protocol::CRoster& roster, PlayerViewConfig config, PlayerViewServices services,
                QWidget* parent = nullptr);
    ~CPlayerView() override;

    // protocol::IPlayerListEvents
    void OnTableEntered() override;
    void AddPlayerRow(const protocol::PlayerInfo& record) override;
    void RemovePlayerRow(std::int32_t userId) override;
    void UpdateFromResult(const protocol::GameResultNote& result) override;
    void UpdateFromScores(const protocol::ScoresNote& scores) override;
    void RefillPlayers() override;
    void AskLookCards(std::int32_t watcherUserId) override;

    void BuildColumns();
    std::int32_t RoomOptions() const { return m_config.roomOptions ? m_config.roomOptions() : 0; }
    QString ColumnSpec() const;
    // The cell of a row by column title ("用户名", "级别", "积分", "银子", "旁观对象").
    QString Cell(int row, const QString& title) const;
    int RowCount() const;
    std::int32_t RowUser(int row) const;
    int FindRow(std::int32_t userId) const;

    void OnRowClicked(int row);
    void ShowPlayerInHall(int row);
    // The row's menu, as it would be shown; the current row is remembered.
    std::unique_ptr<ui::CSkinMenu> BuildRowMenu(int row);
    void ShowRowMenu(int row, const QPoint& globalPoint);
    void OnMenuCommand(int id);
    // WM_ANSWER_LOOK_CARDS: sends the answer and keeps the permission set in step.
    void OnAnswerLookCards(std::int32_t watcherUserId, bool allow);
    bool IsAllowedWatcher(std::int32_t userId) const { return m_allowed.contains(userId); }
    std::size_t AllowedWatcherCount() const { return m_allowed.size(); }

    ui::CColumnListCtrl* List() const { return m_list; }
    ui::CSlidePopup* LookCardsPopup() const { return m_askPopup; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void FitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRow(QTreeWidgetItem* item, const protocol::PlayerInfo& record);
    void SetCell(QTreeWidgetItem* item, const QString& title, const QString& text);
    void RefreshValues(int row, const protocol::PlayerInfo& record);
    void AddMenuExtras(int row, ui::CSkinMenu& menu);
    bool CurrentRowStillThere() const;

    protocol::CRoster& m_roster;
    std::unique_ptr<CPortraitImages> m_portraits;
    PlayerViewConfig m_config;
    PlayerViewServices m_services;
    ui::CColumnListCtrl* m_list = nullptr;
    std::unordered_set<std::int32_t> m_allowed = std::unordered_set<std::int32_t>(17);
    int m_currentRow = -1;
    std::int32_t m_currentUser = 0;
    QPointer<ui::CSlidePopup> m_askPopup;
};

}  // namespace kelt::panels
