/*
 * Runs the hall inside the Qt event loop. LogIn builds a CNetHall and starts a timer; from then on
 * each Tick steps the hall, sets the buttons to match the seat and asks for new lists, while the
 * hall answers through the On... callbacks that fill the widgets. Choosing a room row leads to
 * ShowRoom, the table request and then OnTables, which rebuilds the tiles, and a click on a chair
 * leads to Sit, answered by OnSeated or OnRefused. shownRoom_ ties these together: 0 means no room
 * is chosen, and tables of another room are dropped. hall_ is null before LogIn and after a failed
 * start, so the button handlers check it.
 */
#include "hall/window/hall_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "hall/window/invitation_dialog.h"
#include "hall/window/table_tile.h"
#include "strategy/computer_player.h"
#include "ui/plain_text.h"

namespace kelt::hall::window {

namespace {
// Interval of the timer that steps the hall. The two counts below are in these ticks (100 × 20 ms
// = 2 s), so a change here changes both periods.
constexpr int kTickMs = 20;
constexpr int kRefreshTicks = 100;  // the shown room's tables every 2 s
constexpr int kChangedTicks = 10;   // at most every 0.2 s while the own table changes

}  // namespace

// Builds the widgets and connects them, but starts nothing: the timer is connected here and runs
// only after LogIn.
CHallWindow::CHallWindow(HallPrograms programs, const shell::HallKey& key)
    : programs_(std::move(programs)), key_(key) {
    setWindowTitle(QStringLiteral("kelt 游戏大厅"));
    auto* central = new QWidget;
    // The status line and the chairs show names and texts from the lobby: plain text.
    status_ = ui::NewPlainLabel(QStringLiteral("未登录"), nullptr);
    status_->setObjectName(QStringLiteral("hallStatus"));
    status_->setWordWrap(true);
    {
        // What happened to the seat is read at a glance.
        QFont f = status_->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        status_->setFont(f);
    }
    rooms_ = new QListWidget;
    rooms_->setMaximumWidth(190);
    rooms_->setAccessibleName(QStringLiteral("房间"));
    users_ = new QListWidget;
    users_->setMaximumWidth(180);
    users_->setAccessibleName(QStringLiteral("房间里的玩家"));
    // The grid makes each tile placed in it a child of this widget, which the scroll area in turn
    // owns.
    tablesArea_ = new QWidget;
    tablesGrid_ = new QGridLayout(tablesArea_);
    tablesGrid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* scroll = new QScrollArea;
    scroll->setWidget(tablesArea_);
    // The area follows the width of the viewport, from which PlaceTiles counts its columns; it
    // scrolls only downwards.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tablesScroll_ = scroll;
    bots_ = new QPushButton(QStringLiteral("和电脑玩"));
    // The computer players' level for 和电脑玩; a new game starts with 中级.
    botLevel_ = new QComboBox;
    // Level::Medium is cast to a row index below, so these entries must stand in the order of the
    // enum's values.
    for (strategy::Level level :
         {strategy::Level::Basic, strategy::Level::Medium, strategy::Level::Strong}) {
        // The user sees LevelName; LevelWord travels as the item's data and is what the 和电脑玩
        // handler gives to SetBotLevel.
        botLevel_->addItem(QString::fromUtf8(strategy::LevelName(level)),
                           QString::fromLatin1(strategy::LevelWord(level)));
    }
    botLevel_->setCurrentIndex(static_cast<int>(strategy::Level::Medium));
    botLevel_->setToolTip(QStringLiteral("电脑玩家的水平"));
    botLevel_->setAccessibleName(QStringLiteral("电脑玩家的水平"));
    // Chosen before 和电脑玩 is pressed, and named on screen as well.
    auto* levelLabel = new QLabel(QStringLiteral("电脑水平"));
    levelLabel->setBuddy(botLevel_);
    rejoin_ = new QPushButton(QStringLiteral("重新加入"));
    leave_ = new QPushButton(QStringLiteral("离开座位"));
    invite_ = new QPushButton(QStringLiteral("邀请朋友"));
    // All of these wait for the hall: OnLoggedIn enables the invitation, and Tick the others once
    // there is a seat.
    invite_->setEnabled(false);
    bots_->setEnabled(false);
    botLevel_->setEnabled(false);
    rejoin_->setEnabled(false);
    leave_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(levelLabel);
    buttons->addWidget(botLevel_);
    buttons->addWidget(bots_);
    buttons->addWidget(rejoin_);
    buttons->addWidget(leave_);
    buttons->addStretch();
    buttons->addWidget(invite_);
    auto* body = new QHBoxLayout;
    body->addWidget(rooms_);
    body->addWidget(scroll, 1);
    body->addWidget(users_);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(status_);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    setCentralWidget(central);
    // As large as the screen allows: at 200 % on a 1920×1080 screen the buttons below the
    // tables would otherwise lie off screen.
    const QRect room = screen()->availableGeometry();
    // In that case Qt counts 960×540 units, so the width becomes 960 instead of 1024 and the
    // height at most 540 instead of 680.
    resize(std::min(1024, room.width()), std::min(680, room.height()));

    // The row is -1 when nothing is selected, and then there is no item to read. The room's id is
    // the data OnRooms stored with the item.
    connect(rooms_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            ShowRoom(rooms_->item(row)->data(Qt::UserRole).toInt());
        }
    });
    // The level is set first, so that it is in place when the hall is asked to fill the chairs.
    connect(bots_, &QPushButton::clicked, this, [this] {
        if (hall_) {
            hall_->SetBotLevel(botLevel_->currentData().toString().toStdString());
            hall_->FillWithBots();
        }
    });
    connect(rejoin_, &QPushButton::clicked, this, [this] {
        if (hall_ && hall_->Rejoin()) {
            status_->setText(QStringLiteral("重新加入游戏"));
        }
    });
    connect(leave_, &QPushButton::clicked, this, [this] {
        if (hall_) {
            hall_->LeaveTable();
        }
    });
    connect(invite_, &QPushButton::clicked, this, &CHallWindow::ShowInvitation);
    connect(&timer_, &QTimer::timeout, this, &CHallWindow::Tick);
}

// The order matters: no more ticks, then no more callbacks, then the hall itself, all while the
// widgets that the callbacks write to still exist.
CHallWindow::~CHallWindow() {
    timer_.stop();
    if (hall_) {
        // It still hears the lobby while it shuts down, and hall_ is null by then.
        hall_->SetObserver(nullptr);
    }
    hall_.reset();
}

// True means only that the hall has started; whether the lobby accepts the account is known later,
// through the callbacks.
bool CHallWindow::LogIn(const LoginEntry& entry, std::string* error) {
    NetHallPlan plan;
    plan.lobby = {entry.host.toStdString(),
                  entry.port,
                  entry.fingerprint.toStdString(),
                  {},
                  entry.alternates};
    plan.account = entry.name.toStdString();
    plan.password = entry.password.toStdString();
    plan.registerFirst = entry.registerFirst;
    plan.invitationCode = entry.invitationCode.toStdString();
    plan.clientProgram = programs_.client;
    plan.botProgram = programs_.bot;
    // The seat comes from a click on a chair.
    plan.autoSeat = false;
    // Kept for Invitation and for the room OnRooms selects first. The plan already has the
    // password, so the copy can drop it.
    entry_ = entry;
    entry_.password.clear();
    hall_ = std::make_unique<CNetHall>(std::move(plan), key_);
    hall_->SetObserver(this);
    // The observer is set before this call, so that what the hall reports from here on reaches the
    // window. After a failed start hall_ is null again and the timer stays off.
    if (!hall_->Start(error)) {
        hall_.reset();
        return false;
    }
    status_->setText(QStringLiteral("正在连接大厅……"));
    timer_.start(kTickMs);
    return true;
}

// OnTables and ClearTables replace the buttons, so look one up again after a refresh instead of
// keeping the pointer.
QPushButton* CHallWindow::ChairButton(int tableNo, int chairNo) const {
    const auto it = chairs_.find({tableNo, chairNo});
    return it == chairs_.end() ? nullptr : it->second;
}

// Drives the hall: without these calls it would not advance. Once Step returns false the timer
// stops for good, as only LogIn starts it.
void CHallWindow::Tick() {
    if (!hall_) {
        return;
    }
    if (!hall_->Step(0)) {
        timer_.stop();
        return;
    }
    const bool seated = hall_->IsSeated();
    bots_->setEnabled(seated);
    botLevel_->setEnabled(seated);  // it goes with 和电脑玩
    leave_->setEnabled(seated);
    // A seat whose client is still running has nothing to rejoin.
    rejoin_->setEnabled(seated && !hall_->ClientRunning());
    // A change noted at tick 43 is listed at tick 50; one noted at tick 95 falls together with the
    // full refresh at tick 100.
    if (++ticks_ % kRefreshTicks == 0 && loggedIn_) {
        hall_->ListRooms();
        if (shownRoom_ != 0) {
            hall_->ListTables(shownRoom_);
        }
        // The refresh has just asked for the same lists, so a pending change needs no request of
        // its own.
        tablesChanged_ = false;
    } else if (tablesChanged_ && ticks_ % kChangedTicks == 0) {
        hall_->ListRooms();  // the room's count changes with the table
        hall_->ListTables(shownRoom_);
        tablesChanged_ = false;
    }
}

std::string CHallWindow::Invitation() const {
    lobby::wire::Invitation invitation;
    invitation.host = entry_.host.toStdString();
    invitation.port = entry_.port;
    invitation.fingerprint = entry_.fingerprint.toStdString();
    // With no room shown, the friend is sent to the room this window was itself invited to.
    invitation.roomId = shownRoom_ != 0 ? shownRoom_ : entry_.roomId;
    invitation.code = entry_.invitationCode.toStdString();
    invitation.alternates = entry_.alternates;
    return lobby::wire::FormatInvitation(invitation);
}

// exec() runs its own event loop, in which the timer goes on firing, so the hall is still stepped
// while the dialog is open. The link is made once, on opening.
void CHallWindow::ShowInvitation() {
    CInvitationDialog dialog(QString::fromStdString(Invitation()), this);
    dialog.exec();
}

void CHallWindow::OnLoggedIn(const std::string& name, int32_t userId) {
    // True only for the first answer: userId_ keeps its value after OnEnded, so a later login does
    // not answer LogIn a second time. The test must come before the two members are set below.
    if (!loggedIn_ && userId_ == 0) {
        emit LogInAnswered(true, QString());
    }
    invite_->setEnabled(true);
    loggedIn_ = true;
    userId_ = userId;
    if (hall_->IsSeated() && !seatText_.isEmpty()) {
        status_->setText(seatText_);  // logged in again by itself: the seat is still his
    } else {
        status_->setText(
            QStringLiteral("%1 (%2) 已登录").arg(QString::fromStdString(name)).arg(userId));
    }
    // Starts the chain that fills the window: OnRooms selects a row, which shows that room and
    // asks for its tables.
    hall_->ListRooms();
}

// seatText_ itself is left unchanged, so that OnLoggedIn can put it back without the remark about
// the connection.
void CHallWindow::OnLobbyAway(const std::string&) {
    const QString away = QStringLiteral("与大厅的连接已断开，正在恢复……");
    status_->setText(hall_->IsSeated() && !seatText_.isEmpty()
                         ? QStringLiteral("%1（%2）").arg(seatText_, away)
                         : away);
}

// Rebuilds the list from scratch and finds the shown room again by its id, since its row may have
// changed.
void CHallWindow::OnRooms(const lobby::wire::RoomList& rooms) {
    const int32_t keep = shownRoom_;
    // clear() and setCurrentItem() would otherwise emit currentRowChanged, and each refresh would
    // ask for the tables once more through ShowRoom.
    rooms_->blockSignals(true);
    rooms_->clear();
    for (const auto& r : rooms.rooms()) {
        auto* item = new QListWidgetItem(QStringLiteral("%1  (%2 人)")
                                             .arg(QString::fromStdString(r.name()))
                                             .arg(r.players() + r.watchers()));
        item->setData(Qt::UserRole, r.room_id());
        rooms_->addItem(item);
        if (r.room_id() == keep) {
            rooms_->setCurrentItem(item);
        }
    }
    rooms_->blockSignals(false);
    if (keep != 0 && rooms_->currentItem() == nullptr) {
        // The shown room went with its server: its tables are no more.
        shownRoom_ = 0;
        ClearTables();
    }
    // Reached on the first list and also when the shown room has just gone, so the window moves on
    // to another room by itself.
    if (shownRoom_ == 0 && rooms_->count() > 0) {
        // The room an invitation named, else the first.
        int row = 0;
        // With rooms 3, 7 and 9 and an entry naming 7, row becomes 1; a room that is not listed
        // leaves it at 0.
        for (int i = 0; i < rooms_->count(); ++i) {
            if (rooms_->item(i)->data(Qt::UserRole).toInt() == entry_.roomId) {
                row = i;
            }
        }
        // Signals are on again here, on purpose: this selection is what calls ShowRoom.
        rooms_->setCurrentRow(row);
    }
}

void CHallWindow::ClearTables() {
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted.
    while (QLayoutItem* item = tablesGrid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers, like those in chairs_, point to widgets just deleted and must go with them.
    // A column count of 0 makes the next PlaceTiles lay out anew.
    tiles_.clear();
    placedColumns_ = 0;
    chairs_.clear();
    users_->clear();
}

void CHallWindow::ShowRoom(int32_t roomId) {
    // Set before the request, because OnTables compares the answer with it.
    shownRoom_ = roomId;
    if (hall_) {
        hall_->ListTables(roomId);
    }
}

void CHallWindow::OnTables(const lobby::wire::RoomTables& tables) {
    // An answer for a room the user has left in the meantime.
    if (tables.room_id() != shownRoom_) {
        return;
    }
    ClearTables();
    for (const auto& t : tables.tables()) {
        const int tableNo = t.table_no();
        // The number is captured by value, as the handler runs long after the message t belongs to
        // is gone.
        auto* tile = new CTableTile(t, userId_, [this, tableNo](int chair, bool taken) {
            ChairClicked(tableNo, chair, taken);
        });
        for (int c = 0; c < 5; ++c) {
            chairs_[{tableNo, c}] = tile->Chair(c);
        }
        for (const auto& chair : t.chairs()) {
            // Tables count from 0 in the messages and from 1 on screen: table 0 is shown as 第1桌.
            users_->addItem(QStringLiteral("%1  第%2桌")
                                .arg(QString::fromStdString(chair.name()))
                                .arg(tableNo + 1));
        }
        for (const auto& watcher : t.watcher_names()) {
            users_->addItem(QStringLiteral("%1  第%2桌 旁观")
                                .arg(QString::fromStdString(watcher))
                                .arg(tableNo + 1));
        }
        tiles_.push_back(tile);
    }
    PlaceTiles();
}

// As many tables a row as the shown width takes.
void CHallWindow::PlaceTiles() {
    const int width = tablesScroll_->viewport()->width();
    // Each tile takes its width plus a gap of 12. Were a tile 200 wide, a viewport of 860 would
    // give (860 - 12) / 212 = 4 columns. The minimum of 1 also keeps the division below from
    // dividing by zero.
    const int columns = std::max(1, (width - 12) / (CTableTile::kTileWidth + 12));
    // Most resizes leave the column count as it was and need no work. After OnTables the grid is
    // empty, so new tiles do get past this test.
    if (columns == placedColumns_ && tablesGrid_->count() == static_cast<int>(tiles_.size())) {
        return;
    }
    placedColumns_ = columns;
    // All tiles leave the grid before the first is placed again, so that none shares a cell with
    // one not yet moved. removeWidget() does not delete them.
    for (size_t i = 0; i < tiles_.size(); ++i) {
        tablesGrid_->removeWidget(tiles_[i]);
    }
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const int index = static_cast<int>(i);
        // Filled row by row: with 3 columns, tile 5 goes to row 1, column 2.
        tablesGrid_->addWidget(tiles_[i], index / columns, index % columns);
    }
}

void CHallWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceTiles();
}

// Does nothing while seated; the seat must be left before another chair is taken. The text set
// here is provisional until OnSeated or OnRefused replaces it.
void CHallWindow::ChairClicked(int tableNo, int chairNo, bool taken) {
    if (!hall_ || hall_->IsSeated()) {
        return;
    }
    hall_->Sit(shownRoom_, tableNo, chairNo, taken);
    status_->setText(taken ? QStringLiteral("正在进入旁观……") : QStringLiteral("正在入座……"));
}

void CHallWindow::OnSeated(const lobby::wire::TableRoster& roster) {
    // Kept besides the label, because OnLobbyAway and OnLoggedIn need it after the label has
    // changed.
    seatText_ = QStringLiteral("%1 第%2桌")
                    .arg(QString::fromStdString(roster.room_name()))
                    .arg(roster.table_no() + 1);
    status_->setText(seatText_);
    hall_->ListTables(shownRoom_);
}

// Only sets a flag: Tick sends the request, so a burst of changes costs one listing instead of one
// for each. Tables of other rooms are not on screen and do not count.
void CHallWindow::OnTableChanged(const lobby::wire::TableRoster& roster) {
    tablesChanged_ = tablesChanged_ || roster.room_id() == shownRoom_;
}

// seatText_ keeps the old seat; its readers ask IsSeated() first, so it is not shown again.
void CHallWindow::OnSeatReleased() {
    status_->setText(QStringLiteral("已离开座位"));
    if (shownRoom_ != 0) {
        hall_->ListTables(shownRoom_);
    }
}

// Before the first login a refusal answers LogIn; after it, the text goes to the status line
// alone.
void CHallWindow::OnRefused(const std::string& text) {
    if (!loggedIn_ && userId_ == 0) {
        emit LogInAnswered(false, QString::fromStdString(text));
    }
    status_->setText(QString::fromStdString(text));
}

// An end before the first login emits both signals, LogInAnswered first. Clearing loggedIn_ also
// stops the periodic refresh in Tick.
void CHallWindow::OnEnded(const std::string& text) {
    if (!loggedIn_ && userId_ == 0) {
        emit LogInAnswered(false, QString::fromStdString(text));
    }
    invite_->setEnabled(false);
    loggedIn_ = false;
    status_->setText(QString::fromStdString(text));
    emit Ended(QString::fromStdString(text));
}

}  // namespace kelt::hall::window
