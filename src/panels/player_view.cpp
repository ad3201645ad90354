/*
 * Shows a table's players and watchers as rows of a list and offers a context menu on them. The
 * roster holds the data; the view copies it into cells when the table is entered, a player is
 * added, or a result or scores arrive. Rows are found by the user id stored in their first cell,
 * since a row's place can change. A menu request goes from eventFilter through ShowRowMenu and
 * BuildRowMenu, which notes the user concerned, to OnMenuCommand. Actions leave through the
 * callbacks in m_services, which may be unset and are tested before use.
 */
#include "panels/player_view.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidgetItem>

#include "panels/look_cards_popup.h"
#include "panels/portrait_images.h"
#include "protocol/chat_lines.h"
#include "protocol/records/notifications.h"
#include "protocol/roster.h"
#include "protocol/session_text.h"
#include "ui/column_list_ctrl.h"
#include "ui/skin_menu.h"

namespace kelt::panels {

namespace {

// Cells are looked up by these titles, so they must stay spelled as in ColumnSpec; SetCell
// silently skips a title it cannot find.
const QString kName = QStringLiteral("用户名");
const QString kLevel = QStringLiteral("级别");
const QString kPoints = QStringLiteral("积分");
const QString kSilver = QStringLiteral("银子");
const QString kWatched = QStringLiteral("旁观对象");

// Tested against RoomOptions(): options 5 contain this bit (4), options 3 do not. It moves silver
// ahead of level and points, in the columns and in the row menu alike.
constexpr std::int32_t kSilverFirstOption = 1 << 2;

QString FromGbk(const std::string& gbk) {
    return QString::fromStdString(protocol::Utf8(gbk));
}

// Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF. The top byte is
// ignored.
QColor FromColorNumber(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace

// m_portraits reads config.portraitDir, so it has to be initialised before config is moved into
// m_config. That order comes from the member declarations in the class, not from this list.
CPlayerView::CPlayerView(protocol::CRoster& roster, PlayerViewConfig config,
                         PlayerViewServices services, QWidget* parent)
    : QWidget(parent),
      m_roster(roster),
      m_portraits(std::make_unique<CPortraitImages>(config.portraitDir)),
      m_config(std::move(config)),
      m_services(std::move(services)) {
    // The roster gets a bare pointer while the view keeps ownership; the destructor withdraws it.
    m_roster.SetPortraitImages(m_portraits.get());
    m_list = new ui::CColumnListCtrl(this);
    m_list->setAccessibleName(QStringLiteral("玩家列表"));
    m_list->AddExtendedStyle(ui::CColumnListCtrl::kFullRowSelect);
    // The same switch picks Small or Large pictures in FillRow, so the icon size and the pictures
    // go together.
    const int icon = m_config.smallScreen ? 16 : 32;
    m_list->setIconSize(QSize(icon, icon));
    // Both are watched: a context menu request may reach the list or its viewport, and a resize
    // matters on the viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        OnRowClicked(m_list->indexOfTopLevelItem(item));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        m_currentRow = m_list->indexOfTopLevelItem(item);
        m_currentUser = RowUser(m_currentRow);
        ShowPlayerInHall(m_currentRow);
    });
    BuildColumns();
}

// The roster is only referenced here and may outlive the view, so it must not keep a pointer to
// images that are about to be destroyed.
CPlayerView::~CPlayerView() {
    m_roster.SetPortraitImages(nullptr);
}

// Each column is given by its title, its width and a further number. Both orders add up to a width
// of 440, so the room's option changes the arrangement but not the space needed.
QString CPlayerView::ColumnSpec() const {
    if (RoomOptions() & kSilverFirstOption) {
        return QStringLiteral("用户名|140|0|银子|80|0|级别|60|0|积分|60|0|旁观对象|100|0|");
    }
    return QStringLiteral("用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|");
}

// The spec depends on the room's options, so OnTableEntered calls this again and a changed option
// takes effect there.
void CPlayerView::BuildColumns() {
    m_list->SetColumnSpec(ColumnSpec());
    m_list->RebuildColumns();
    FitColumns();
}

void CPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_list->setGeometry(rect());
    FitColumns();
}

// Works in three steps: find the least width of each column, decide whether the watched column is
// shown, then share out the viewport's width. Everything is worked out afresh on each call, so it
// can be called after any change of rows or size.
void CPlayerView::FitColumns() {
    // A list narrower than its columns shrinks them, each as far as its contents allow, so
    // every column stays in view; a wide enough list keeps the columns' own widths.
    const std::vector<ui::ColumnSpec>& columns = m_list->Columns();
    // Each column needs its title and its widest cell; the names column also its portrait.
    QFont boldFont = m_list->font();
    boldFont.setBold(true);  // the own row is bold
    const QFontMetrics bold(boldFont);
    // total adds up the columns' own widths, narrowest their least widths.
    int total = 0;
    int narrowest = 0;
    std::vector<int> minimum;
    const int watched = m_list->FindColumn(kWatched);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const ui::ColumnSpec& c = columns[static_cast<std::size_t>(i)];
        // The header's own measure: the title with its insets and sort mark, as it paints.
        int need = m_list->header()->sectionSizeHint(i);
        // The watched players' names may be cut short like the players' own (which give way
        // below); the numbers may not.
        for (int row = 0; row < m_list->topLevelItemCount() && i != watched; ++row) {
            const int cell = bold.horizontalAdvance(m_list->topLevelItem(row)->text(i));
            need = std::max(need, cell + (i == 0 ? 46 : 10));  // the names follow a portrait
        }
        // Capped at the column's own width, so the least width never exceeds it and own - low
        // below cannot go negative. A widest name of 50 pixels needs 96 and stays 96 under 140;
        // one of 120 needs 166 and is cut to 140.
        minimum.push_back(std::min(need, c.width));
        total += c.width;
        narrowest += minimum.back();
    }
    const int available = m_list->viewport()->width();
    // The watched players' column is empty while nobody watches: in a list too narrow for
    // every title it steps aside rather than show its title cut to "旁…".
    bool watchedShown = true;
    // One non-empty cell is enough to keep the column. Without a usable width yet (available 0)
    // nothing is hidden.
    if (watched >= 0 && total > available && available > 0) {
        watchedShown = false;
        for (int row = 0; row < m_list->topLevelItemCount() && !watchedShown; ++row) {
            watchedShown = !m_list->topLevelItem(row)->text(watched).isEmpty();
        }
    }
    if (watched >= 0) {
        // Also set when the column is shown, which brings it back after an earlier call has hidden
        // it.
        m_list->setColumnHidden(watched, !watchedShown);
        if (!watchedShown) {
            // The hidden column leaves all the sums: a total of 440 becomes 340, so a list 360
            // wide no longer needs to shrink and the others get their own widths.
            const auto k = static_cast<std::size_t>(watched);
            total -= columns[k].width;
            narrowest -= minimum[k];
            minimum[k] = 0;
        }
    }
    const bool shrink = total > 0 && available > 0 && available < total;
    // Narrower than every column's contents: the short columns keep their titles and values
    // whole and the names (the first column) give up the rest; only where even that does not
    // fit does every column shrink alike.
    int others = 0;
    // Starts at 1 because column 0 holds the names.
    for (std::size_t i = 1; i < minimum.size(); ++i) {
        others += minimum[i];
    }
    constexpr int kNameAtLeast = 40;
    // Say the names need 90 and the others 180, so narrowest is 270. At 240 available, 240 is at
    // least 180 + 40, so the others keep their 180 and the names get 60. At 210 this fails, and
    // the columns shrink in proportion.
    const bool namesGiveWay =
        shrink && available <= narrowest && !columns.empty() && available >= others + kNameAtLeast;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (m_list->isColumnHidden(i)) {
            continue;
        }
        const int own = columns[k].width;
        const int low = minimum[k];
        int width = own;
        if (namesGiveWay) {
            width = i == 0 ? available - others : low;
        } else if (shrink) {
            // Between the least and the own widths, each column gets its share of the spare room.
            // With own 140, low 90, total 340, narrowest 270 and 300 available, the names get 90 +
            // 50 * 30 / 70 = 111. Below that range the same column gets 140 * 210 / 340 = 86 at
            // 210 available. Division rounds down, so the sum does not exceed available.
            width = available > narrowest && total > narrowest
                        ? low + (own - low) * (available - narrowest) / (total - narrowest)
                        : own * available / total;
        }
        m_list->setColumnWidth(i, width);
    }
}

int CPlayerView::RowCount() const {
    return m_list->topLevelItemCount();
}

// Gives 0 for a row that does not exist. AddPlayerRow refuses id 0, so 0 cannot be mistaken for a
// listed user.
std::int32_t CPlayerView::RowUser(int row) const {
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item == nullptr ? 0
                           : static_cast<std::int32_t>(item->data(0, Qt::UserRole).toLongLong());
}

// Callers take a negative result as "no such row".
int CPlayerView::FindRow(std::int32_t userId) const {
    return m_list->FindItemByData(userId);
}

// An empty string stands for a missing row or column as well as for an empty cell.
QString CPlayerView::Cell(int row, const QString& title) const {
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    const int column = m_list->FindColumn(title);
    return item == nullptr || column < 0 ? QString() : item->text(column);
}

void CPlayerView::SetCell(QTreeWidgetItem* item, const QString& title, const QString& text) {
    const int column = m_list->FindColumn(title);
    if (column >= 0) {
        item->setText(column, text);
    }
}

// A missing row is ignored, so callers can pass the result of FindRow without testing it.
void CPlayerView::RefreshValues(int row, const protocol::PlayerInfo& record) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (item == nullptr) {
        return;
    }
    SetCell(item, kLevel, FromGbk(record.LevelName()));
    SetCell(item, kPoints, QString::number(record.Points()));
    SetCell(item, kSilver, QString::number(record.Silver()));
}

// The item must already be in the list: the values are filled in through its row index, and
// RefreshValues would find no row for a loose item.
void CPlayerView::FillRow(QTreeWidgetItem* item, const protocol::PlayerInfo& record) {
    item->setData(0, Qt::UserRole, static_cast<qint64>(record.UserId()));
    SetCell(item, kName, FromGbk(record.UserName()));
    const bool watcher = record.WatcherFlag() != 0;
    // Watchers get no portrait; their row names the player whose chair they watch instead.
    if (!watcher) {
        // The portrait is loaded before its index is asked for; the index then selects the picture
        // in m_portraits. A null picture leaves the row without an icon.
        m_roster.LoadPortrait(record.PortraitId());
        const int index = m_roster.GetPortraitImage(record.PortraitId());
        const QPixmap picture =
            m_config.smallScreen ? m_portraits->Small(index) : m_portraits->Large(index);
        if (!picture.isNull()) {
            item->setIcon(0, QIcon(picture));
        }
    }
    const int row = m_list->indexOfTopLevelItem(item);
    RefreshValues(row, record);
    if (watcher) {
        SetCell(item, kWatched, FromGbk(m_roster.GetChairName(record.ChairNo())));
    }
    // The user's own colours for friends, unwelcome users and acquaintances; the own row bold.
    QColor color;
    // The first flag that is set wins: a friend who is also an acquaintance gets the friend
    // colour. Without a flag the colour stays invalid and the list's default remains.
    if (record.FriendFlag() != 0) {
        color = FromColorNumber(m_config.colors.friendColor);
    } else if (record.UnwelcomeFlag() != 0) {
        color = FromColorNumber(m_config.colors.unwelcomeColor);
    } else if (record.AcquaintanceFlag() != 0) {
        color = FromColorNumber(m_config.colors.knowColor);
    }
    const bool own = record.UserId() == m_config.ownUserId;
    for (int column = 0; column < m_list->columnCount(); ++column) {
        if (color.isValid()) {
            item->setForeground(column, color);
        }
        QFont font = m_list->font();
        font.setBold(own);
        item->setFont(column, font);
    }
}

// Empty slots are passed in as well and dropped here, so the callers can run over whole slot
// ranges. A user already listed loses the old row and gets a new one at the end, which is why rows
// do not stay in chair order.
void CPlayerView::AddPlayerRow(const protocol::PlayerInfo& record) {
    if (record.UserId() == 0 || record.UserName().empty()) {
        return;
    }
    const int existing = FindRow(record.UserId());
    if (existing >= 0) {
        // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
        delete m_list->takeTopLevelItem(existing);
    }
    auto* item = new QTreeWidgetItem();
    m_list->addTopLevelItem(item);
    FillRow(item, record);
    FitColumns();
}

void CPlayerView::RemovePlayerRow(std::int32_t userId) {
    const int row = FindRow(userId);
    if (row >= 0) {
        delete m_list->takeTopLevelItem(row);
        FitColumns();  // the last watcher gone, his column may step aside
    }
    // Done even when no row was found, so an earlier permission does not carry over to a later
    // visit.
    m_allowed.erase(userId);
    if (m_allowed.empty()) {
        m_allowed = std::unordered_set<std::int32_t>(17);  // the storage goes with the last
    }
}

// Columns come first, because cells are written by column title. Players are added before
// watchers, so they stand at the top.
void CPlayerView::OnTableEntered() {
    BuildColumns();
    m_list->clear();
    for (int chair = 0; chair < 8; ++chair) {
        AddPlayerRow(*m_roster.PlayerSlot(chair));
    }
    for (int index = 0; index < 64; ++index) {
        AddPlayerRow(*m_roster.WatcherSlot(index));
    }
}

// Clears watchers' rows too but puts back only the eight chairs; m_allowed is left as it is.
void CPlayerView::RefillPlayers() {
    m_list->clear();
    for (int chair = 0; chair < 8; ++chair) {
        AddPlayerRow(*m_roster.PlayerSlot(chair));
    }
}

void CPlayerView::UpdateFromResult(const protocol::GameResultNote& result) {
    // The roster already holds the new values. Rows are found by user: a row's place need not
    // match its chair (rows move when a player comes back, and empty chairs have none).
    const int n = std::min(result.chairCount, protocol::GameResultNote::kChairs);
    // The count arrives with the note, so it is capped at kChairs before it is used as a bound.
    for (int chair = 0; chair < n; ++chair) {
        const protocol::PlayerInfo* record = m_roster.PlayerSlot(chair);
        if (record == nullptr || record->IsEmpty()) {
            continue;
        }
        RefreshValues(FindRow(record->UserId()), *record);
    }
    // Passed on last, so the receiver is called with the rows already up to date.
    if (m_services.gameResult) {
        m_services.gameResult(result);
    }
}

// An entry only says whose row to refresh; the values come from the roster, which therefore has to
// be updated before this call. Users the roster does not know are skipped.
void CPlayerView::UpdateFromScores(const protocol::ScoresNote& scores) {
    for (const protocol::ScoresNote::Entry& entry : scores.entries) {
        if (const protocol::PlayerInfo* record = m_roster.FindUser(entry.userId)) {
            RefreshValues(FindRow(entry.userId), *record);
        }
    }
}

// Puts the name and a comma in the chat input, so a click on "abc" gives "abc,". The range test
// also covers the -1 of an item that is not in the list.
void CPlayerView::OnRowClicked(int row) {
    if (row < 0 || row >= RowCount() || !m_services.setChatInput) {
        return;
    }
    m_services.setChatInput(Cell(row, kName) + QStringLiteral(","));
}

void CPlayerView::ShowPlayerInHall(int row) {
    const std::int32_t user = RowUser(row);
    if (user != 0 && m_services.showPlayerInHall) {
        m_services.showPlayerInHall(user);
    }
}

// Returning true ends the event here, while the base call lets it go on to its target. A resize
// must go on, since the viewport needs it too.
bool CPlayerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_list->viewport()) {
        // A row more brings the scroll bar, which takes its width from the columns.
        FitColumns();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::ContextMenu ||
        (watched != m_list && watched != m_list->viewport())) {
        return QWidget::eventFilter(watched, event);
    }
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    int row = -1;
    QPoint global;
    // A request from the keyboard says nothing about a row under the pointer, so the first
    // selected row is used and the menu opens at its centre.
    if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
        const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
        if (selected.isEmpty()) {
            return true;
        }
        row = m_list->indexOfTopLevelItem(selected.front());
        global = m_list->viewport()->mapToGlobal(m_list->visualItemRect(selected.front()).center());
    } else {
        if (watched != m_list->viewport()) {
            return true;  // the header and the frame have no menu
        }
        // itemAt expects viewport coordinates, which fits because only the viewport's mouse
        // requests get this far. A row that is not selected gets no menu.
        QTreeWidgetItem* item = m_list->itemAt(menuEvent->pos());
        if (item == nullptr || !item->isSelected()) {
            return true;
        }
        row = m_list->indexOfTopLevelItem(item);
        global = menuEvent->globalPos();
    }
    ShowRowMenu(row, global);
    return true;
}

// Notes the row and the user for OnMenuCommand, so it has to run before any command is handled. If
// the roster no longer knows the user, the name comes from the cell and the portrait stays empty.
std::unique_ptr<ui::CSkinMenu> CPlayerView::BuildRowMenu(int row) {
    m_currentRow = row;
    m_currentUser = RowUser(row);
    auto menu = std::make_unique<ui::CSkinMenu>(this);
    const protocol::PlayerInfo* record = m_roster.FindUser(m_currentUser);
    QIcon portrait;
    if (record != nullptr) {
        portrait = QIcon(m_portraits->Small(m_roster.GetPortraitImage(record->PortraitId())));
    }
    const QString display =
        record == nullptr ? Cell(row, kName) : FromGbk(protocol::DisplayName(*record));
    menu->AppendItem(kCmdName, display, portrait);
    QAction* details = menu->AppendItem(kCmdDetails, QStringLiteral("详细信息"));
    menu->setDefaultAction(details);
    menu->InsertSeparator(menu->ItemCount());
    const QString level = QStringLiteral("级别：%1").arg(Cell(row, kLevel));
    const QString points = QStringLiteral("积分：%1分").arg(Cell(row, kPoints));
    const QString silver = QStringLiteral("银子：%1两").arg(Cell(row, kSilver));
    // Follows the column order chosen in ColumnSpec.
    if (RoomOptions() & kSilverFirstOption) {
        menu->AppendItem(kCmdSilver, silver);
        menu->AppendItem(kCmdLevel, level);
        menu->AppendItem(kCmdPoints, points);
    } else {
        menu->AppendItem(kCmdLevel, level);
        menu->AppendItem(kCmdPoints, points);
        menu->AppendItem(kCmdSilver, silver);
    }
    menu->InsertSeparator(menu->ItemCount());
    AddMenuExtras(row, *menu);
    QAction* call = menu->AppendItem(kCmdCall, QStringLiteral("呼叫玩家"));
    // A user missing from the roster counts as a watcher here and as no watcher in AddMenuExtras;
    // either way the item ends up disabled.
    const bool rowIsWatcher = record == nullptr || record->WatcherFlag() != 0;
    call->setEnabled(m_currentUser != m_config.ownUserId && !m_config.watching && !rowIsWatcher);
    return menu;
}

// The item is always present, so the menu keeps its shape. It names the watcher only when the row
// is a watcher's, the own user is playing and holds cards; otherwise it is a disabled placeholder.
void CPlayerView::AddMenuExtras(int row, ui::CSkinMenu& menu) {
    const std::int32_t user = RowUser(row);
    const protocol::PlayerInfo* record = m_roster.FindUser(user);
    const bool rowIsWatcher = record != nullptr && record->WatcherFlag() != 0;
    const bool cardsInHand = m_services.ownHandHasCards && m_services.ownHandHasCards();
    QAction* item = nullptr;
    if (rowIsWatcher && !m_config.watching && cardsInHand) {
        const QString name = Cell(row, kName);
        item = menu.AppendItem(kCmdLookCards, IsAllowedWatcher(user)
                                                  ? QStringLiteral("禁止%1看牌").arg(name)
                                                  : QStringLiteral("允许%1看牌").arg(name));
        // Only a watcher at the own chair can be answered. The test for ownChair >= 0 keeps two
        // users without a chair from counting as a match.
        const int ownChair = m_roster.GetUserChair(m_config.ownUserId);
        item->setEnabled(ownChair >= 0 && m_roster.GetUserChair(user) == ownChair);
    } else {
        item = menu.AppendItem(kCmdLookCards, QStringLiteral("允许看牌"));
        item->setEnabled(false);
    }
}

// exec runs its own event loop, so rows can come and go while the menu is open. It returns null
// when the menu is dismissed without a choice.
void CPlayerView::ShowRowMenu(int row, const QPoint& globalPoint) {
    std::unique_ptr<ui::CSkinMenu> menu = BuildRowMenu(row);
    QAction* chosen = menu->exec(globalPoint);
    if (chosen != nullptr) {
        OnMenuCommand(chosen->data().toInt());
    }
}

bool CPlayerView::CurrentRowStillThere() const {
    return m_currentUser != 0 && FindRow(m_currentUser) >= 0;
}

// Works from m_currentUser and not from the noted row, which may belong to someone else by now. If
// that user has left the list, the command is dropped.
void CPlayerView::OnMenuCommand(int id) {
    if (!CurrentRowStillThere()) {
        return;
    }
    switch (id) {
        case kCmdName:
            if (m_services.setChatInput) {
                m_services.setChatInput(FromGbk(m_roster.GetUserDisplayName(m_currentUser)) +
                                        QStringLiteral(","));
            }
            break;
        case kCmdDetails:
            // The row is looked up again in case it has moved since the menu was built.
            ShowPlayerInHall(FindRow(m_currentUser));
            break;
        case kCmdCall:
            if (m_roster.FindUser(m_currentUser) != nullptr) {
                if (m_services.callPlayer) {
                    m_services.callPlayer(m_currentUser);
                }
                if (m_services.playSound) {
                    m_services.playSound(kSoundCall);
                }
                if (m_services.appendChat) {
                    m_services.appendChat(protocol::chat_lines::Call(
                        protocol::Utf8(m_roster.GetUserDisplayName(m_config.ownUserId)),
                        protocol::Utf8(m_roster.GetUserDisplayName(m_currentUser))));
                }
            }
            break;
        case kCmdLookCards:
            // The negation makes the command a switch: a watcher who is allowed is refused, and
            // the other way round.
            OnAnswerLookCards(m_currentUser, !IsAllowedWatcher(m_currentUser));
            break;
        default:
            break;
    }
}

// Shared by the menu and the popup. When the service is unset or returns false, neither m_allowed
// nor the chat changes, so both reflect only answers that were accepted.
void CPlayerView::OnAnswerLookCards(std::int32_t watcherUserId, bool allow) {
    if (!m_services.answerLookCards || !m_services.answerLookCards(watcherUserId, allow)) {
        return;
    }
    if (allow) {
        m_allowed.insert(watcherUserId);
    } else {
        m_allowed.erase(watcherUserId);
    }
    if (m_services.appendChat) {
        m_services.appendChat(protocol::chat_lines::LookCardsAnswer(
            protocol::Utf8(m_roster.GetUserName(m_config.ownUserId)), allow,
            protocol::Utf8(m_roster.GetUserName(watcherUserId))));
    }
}

// A watcher the roster does not know is still shown, with portrait id 0.
void CPlayerView::AskLookCards(std::int32_t watcherUserId) {
    if (m_services.playSound) {
        m_services.playSound(kSoundAsk);
    }
    QWidget* main = m_services.mainWindow ? m_services.mainWindow() : window();
    const protocol::PlayerInfo* watcher = m_roster.FindUser(watcherUserId);
    const std::int32_t portraitId = watcher == nullptr ? 0 : watcher->PortraitId();
    const QPixmap portrait = LoadPortraitPicture(m_portraits->Dir(), portraitId);
    auto* popup = new CLookCardsPopup(main, portrait, FromGbk(m_roster.GetUserName(watcherUserId)));
    // The id is captured by value, so the answer goes to the watcher this popup was opened for,
    // even if another request has come in since. With this as context object, the connection ends
    // with the view.
    connect(popup, &CLookCardsPopup::answered, this, [this, watcherUserId](bool allow) {
        if (m_services.playSound) {
            m_services.playSound(kSoundClick);
        }
        OnAnswerLookCards(watcherUserId, allow);
    });
    // Sizes are meant for 96 dpi. At 120 dpi the scale is 1.25, which gives 200 by 100 and a
    // margin of 12, cut from 12.5.
    const qreal scale = main != nullptr && main->screen() != nullptr
                            ? main->screen()->logicalDotsPerInch() / 96.0
                            : 1.0;
    const int w = static_cast<int>(160 * scale);
    const int h = static_cast<int>(80 * scale);
    const int margin = static_cast<int>(10 * scale);
    // Without a main window an area of 800 by 600 is assumed. QRect's right and bottom are 799 and
    // 599 there, so at scale 1 the position is 799 - 10 - 160 = 629 and 599 - 10 = 589.
    const QRect frame = main != nullptr ? main->frameGeometry() : QRect(0, 0, 800, 600);
    popup->SetSize(w, h);
    popup->SetPosition(frame.right() - margin - w, frame.bottom() - margin);
    popup->Start();
    m_askPopup = popup;
}

}  // namespace kelt::panels
