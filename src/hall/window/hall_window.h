#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "hall/net_hall.h"
#include "hall/window/lobby_login_dialog.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QGridLayout;
class QWidget;

namespace kelt::hall::window {

// The programs the window starts for a seat.
struct HallPrograms {
    std::string client;  // kelt-client
    std::string bot;     // kelt-bot, for the computer players
};

// The hall's window: the rooms of the lobby, a room's tables with their five chairs (click a
// free chair to sit, a taken one to watch), computer players for the empty chairs, rejoin.
// Seated, it starts the client through its hall exactly as a headless hall does.
class CHallWindow : public QMainWindow, public INetHallObserver {
    Q_OBJECT
public:
    CHallWindow(HallPrograms programs, const shell::HallKey& key);
    ~CHallWindow() override;

    // Connects with what the dialog holds; false (with the reason) when the hall cannot start.
    // The answer comes as LogInAnswered.
    bool LogIn(const LoginEntry& entry, std::string* error);
    // The invitation to this lobby for a friend: its address and fingerprint, the shown room,
    // and the invitation code this window came with.
    std::string Invitation() const;
    QPushButton* InviteButton() const { return invite_; }

    // The chair button of a table of the shown room (nullptr when not shown).
    QPushButton* ChairButton(int tableNo, int chairNo) const;
    QListWidget* RoomList() const { return rooms_; }
    QListWidget* UserList() const { return users_; }
    QPushButton* BotsButton() const { return bots_; }
    QComboBox* BotLevelBox() const { return botLevel_; }
    QPushButton* RejoinButton() const { return rejoin_; }
    QLabel* Status() const { return status_; }
    bool LoggedIn() const { return loggedIn_; }
    CNetHall* Hall() const { return hall_.get(); }

    void OnLoggedIn(const std::string& name, int32_t userId) override;
    void OnLobbyAway(const std::string& why) override;
    void OnRooms(const lobby::wire::RoomList& rooms) override;
    void OnTables(const lobby::wire::RoomTables& tables) override;
    void OnSeated(const lobby::wire::TableRoster& roster) override;
    void OnSeatReleased() override;
    void OnTableChanged(const lobby::wire::TableRoster& roster) override;
    void OnRefused(const std::string& text) override;
    void OnEnded(const std::string& text) override;

signals:
    void Ended(const QString& text);
    // The first answer to LogIn: logged in, or refused (the lobby's reason, or why the hall
    // ended) before it was.
    void LogInAnswered(bool loggedIn, const QString& text);

private:
    void Tick();
    void ShowRoom(int32_t roomId);
    void PlaceTiles();
    void resizeEvent(QResizeEvent* event) override;
    void ClearTables();
    void ChairClicked(int tableNo, int chairNo, bool taken);
    void ShowInvitation();

    HallPrograms programs_;
    shell::HallKey key_;
    std::unique_ptr<CNetHall> hall_;
    QTimer timer_;
    QLabel* status_;
    QListWidget* rooms_;
    QListWidget* users_;  // who is in the shown room, at which table
    QWidget* tablesArea_;
    QGridLayout* tablesGrid_;
    QScrollArea* tablesScroll_;
    std::vector<QWidget*> tiles_;  // the shown room's tables, owned by tablesArea_
    int placedColumns_ = 0;
    QPushButton* bots_;
    QComboBox* botLevel_;
    QPushButton* invite_;
    LoginEntry entry_;  // what the window logged in with, for the invitation (no password)
    QPushButton* rejoin_;
    QPushButton* leave_;
    std::map<std::pair<int, int>, QPushButton*> chairs_;
    int32_t shownRoom_ = 0;
    bool loggedIn_ = false;
    int32_t userId_ = 0;
    QString seatText_;            // the status line of the seat, shown again after a lost lobby
    bool tablesChanged_ = false;  // the own table's roster changed: list the tables soon
    int ticks_ = 0;
};

}  // namespace kelt::hall::window
