#include "panels/player_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include "protocol/records/notifications.h"
#include "protocol/roster.h"
#include "ui/column_list_ctrl.h"
#include "ui/hyperlink_static.h"
#include "ui/skin_menu.h"
#include "ui/sort_header_ctrl.h"

namespace kelt::panels {
namespace {

constexpr std::int32_t kOwn = 1001;
constexpr std::int32_t kWatcherOfOwn = 3001;
constexpr std::int32_t kWatcherOfOther = 3002;

// Silver is derived from the id so that each user's cell is different and predictable: 500 + 1001
// = 1501 for the own user, 500 + 2001 = 2501 for alice.
protocol::PlayerInfo Player(std::int32_t id, const char* name, int chair, int points = 0) {
    protocol::PlayerInfo p;
    p.SetUserId(id);
    p.SetUserName(name);
    p.SetChairNo(chair);
    p.SetPoints(points);
    p.SetSilver(500 + id);
    p.SetLevelName("lv");
    return p;
}

// A watcher carries the chair he watches as his own chair number; the view finds the watched
// player's name through it.
protocol::PlayerInfo Watcher(std::int32_t id, const char* name, int watchedChair) {
    protocol::PlayerInfo p = Player(id, name, watchedChair);
    p.SetWatcherFlag(1);
    return p;
}

// Seats alice, the own user and carol on chairs 0, 2 and 3, with one watcher on the own chair and
// one on alice's. Chair 1 is left untouched and chair 4 has no name, so chair numbers and row
// numbers differ: carol sits on 3 but is in row 2.
class PlayerViewTest : public testing::Test {
protected:
    void SetUp() override {
        *roster_.PlayerSlot(0) = Player(2001, "alice", 0);
        *roster_.PlayerSlot(2) = Player(kOwn, "me", 2);
        *roster_.PlayerSlot(3) = Player(2003, "carol", 3);
        protocol::PlayerInfo emptyName;  // a slot with an id but no name gives no row
        emptyName.SetUserId(2004);
        *roster_.PlayerSlot(4) = emptyName;
        roster_.AddWatcher(Watcher(kWatcherOfOwn, "wally", 2));
        roster_.AddWatcher(Watcher(kWatcherOfOther, "wendy", 0));
    }

    // Rows are filled here by OnTableEntered, so names, nicknames and flags that the first rows
    // should show must be in the roster before this call. The service lambdas capture the fixture,
    // so a view must not outlive its test.
    std::unique_ptr<CPlayerView> MakeView(std::int32_t roomOptions = 0, bool watching = false) {
        PlayerViewConfig config;
        config.ownUserId = kOwn;
        config.watching = watching;
        // Captured by value, since the view can call this after the parameter is gone.
        config.roomOptions = [roomOptions] { return roomOptions; };
        config.colors.friendColor = 255;
        PlayerViewServices services;
        services.setChatInput = [this](const QString& text) { input_ = text; };
        services.appendChat = [this](const std::string& line) { chat_.push_back(line); };
        services.answerLookCards = [this](std::int32_t watcher, bool allow) {
            answers_.push_back({watcher, allow});
            // Read at the time of the call, so a test can make sending fail after the view is
            // built; cardsInHand_ works the same way.
            return answerOk_;
        };
        services.callPlayer = [this](std::int32_t user) {
            calls_.push_back(user);
            return true;
        };
        services.ownHandHasCards = [this] { return cardsInHand_; };
        auto view = std::make_unique<CPlayerView>(roster_, config, services);
        view->resize(460, 200);
        view->OnTableEntered();
        return view;
    }

    QAction* Item(ui::CSkinMenu& menu, int id) { return menu.FindItem(id); }

    protocol::CRoster roster_;
    QString input_;
    std::vector<std::string> chat_;
    std::vector<std::pair<std::int32_t, bool>> answers_;
    std::vector<std::int32_t> calls_;
    bool answerOk_ = true;
    bool cardsInHand_ = true;
};

TEST_F(PlayerViewTest, RowsForPlayersThenWatchers) {
    auto view = MakeView();
    ASSERT_EQ(view->RowCount(), 5);
    // Players come in chair order, then watchers in the order they were added.
    const std::vector<std::int32_t> users = {2001, kOwn, 2003, kWatcherOfOwn, kWatcherOfOther};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(view->RowUser(row), users[static_cast<std::size_t>(row)]) << row;
    }
    EXPECT_EQ(view->Cell(1, QStringLiteral("用户名")), QStringLiteral("me"));
    EXPECT_EQ(view->Cell(1, QStringLiteral("银子")), QStringLiteral("1501"));
    EXPECT_EQ(view->Cell(1, QStringLiteral("级别")), QStringLiteral("lv"));
    EXPECT_EQ(view->Cell(1, QStringLiteral("旁观对象")), QString());
    EXPECT_EQ(view->Cell(3, QStringLiteral("旁观对象")), QStringLiteral("me"));
    EXPECT_EQ(view->Cell(4, QStringLiteral("旁观对象")), QStringLiteral("alice"));
    // Players have portraits, watchers none; the own row is bold.
    EXPECT_FALSE(view->List()->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(view->List()->topLevelItem(3)->icon(0).isNull());
    EXPECT_TRUE(view->List()->topLevelItem(1)->font(0).bold());
    EXPECT_FALSE(view->List()->topLevelItem(0)->font(0).bold());
}

// A list too narrow for every column: the names give way, and every other column's title
// shows whole as the header paints it (no "…"); the watched players' column steps aside while
// nobody watches. 271 px is the list's width in the 1024×768 window.
TEST_F(PlayerViewTest, NarrowListCutsTheNamesNotTheTitles) {
    struct Case {
        std::int32_t roomOptions;
        bool watchers;
    };
    for (const Case c : {Case{0, true}, Case{1 << 2, true}, Case{1 << 2, false}, Case{0, false}}) {
        if (!c.watchers) {
            *roster_.WatcherSlot(0) = protocol::PlayerInfo();
            *roster_.WatcherSlot(1) = protocol::PlayerInfo();
        }
        *roster_.PlayerSlot(0) = Player(2001, "电脑乙中级", 0, -1250);
        auto view = MakeView(c.roomOptions);
        view->show();
        const auto* header = qobject_cast<const ui::CSortHeaderCtrl*>(view->List()->header());
        ASSERT_NE(header, nullptr);
        const int watched = view->List()->FindColumn(QStringLiteral("旁观对象"));
        for (const int width : {300, 271, 260}) {
            SCOPED_TRACE(testing::Message() << c.roomOptions << " " << c.watchers << " " << width);
            view->resize(width, 200);
            QApplication::processEvents();
            EXPECT_EQ(view->List()->isColumnHidden(watched), !c.watchers);
            int sum = 0;
            for (int i = 0; i < view->List()->columnCount(); ++i) {
                if (view->List()->isColumnHidden(i)) {
                    continue;
                }
                sum += view->List()->columnWidth(i);
                if (i > 0) {
                    EXPECT_EQ(header->ShownTitle(i).toStdString(),
                              view->List()->headerItem()->text(i).toStdString())
                        << view->List()->columnWidth(i) << " needs " << header->TitleWidth(i);
                }
            }
            EXPECT_GE(view->List()->columnWidth(0), 40);
            EXPECT_LE(sum, view->List()->viewport()->width());
        }
    }
}

// Rows enough to bring the vertical scroll bar: the columns make room for it instead of
// running under a horizontal one.
TEST_F(PlayerViewTest, ColumnsMakeRoomForTheScrollBarARowBrings) {
    auto view = MakeView(1 << 2);
    view->resize(271, 400);
    view->show();
    QApplication::processEvents();
    ASSERT_FALSE(view->List()->verticalScrollBar()->isVisible());
    for (std::int32_t id = 4001; !view->List()->verticalScrollBar()->isVisible() && id < 4020;
         ++id) {
        view->AddPlayerRow(Watcher(id, "电脑乙中级", 0));
        QApplication::processEvents();
    }
    ASSERT_TRUE(view->List()->verticalScrollBar()->isVisible());
    int sum = 0;
    for (int i = 0; i < view->List()->columnCount(); ++i) {
        sum += view->List()->isColumnHidden(i) ? 0 : view->List()->columnWidth(i);
    }
    EXPECT_LE(sum, view->List()->viewport()->width());
    EXPECT_FALSE(view->List()->horizontalScrollBar()->isVisible());
}

TEST_F(PlayerViewTest, ColumnOrderFollowsRoomOption) {
    auto plain = MakeView(0);
    EXPECT_EQ(plain->List()->headerItem()->text(1), QStringLiteral("级别"));
    // Bit 2 of the room options puts silver ahead of the level, in the columns and in the row menu
    // alike.
    auto silverFirst = MakeView(1 << 2);
    EXPECT_EQ(silverFirst->List()->headerItem()->text(1), QStringLiteral("银子"));
    EXPECT_EQ(silverFirst->Cell(0, QStringLiteral("积分")), QStringLiteral("0"));
    auto menu = silverFirst->BuildRowMenu(0);
    EXPECT_LT(menu->actions().indexOf(Item(*menu, CPlayerView::kCmdSilver)),
              menu->actions().indexOf(Item(*menu, CPlayerView::kCmdLevel)));
    EXPECT_EQ(Item(*menu, CPlayerView::kCmdSilver)->text(), QStringLiteral("银子：2501两"));
}

TEST_F(PlayerViewTest, ReAddedUserMovesToTheEndAndRemovalForgetsHim) {
    auto view = MakeView();
    // Adding a user who already has a row replaces it: the count stays 5 and alice goes from row 0
    // to row 4, behind even the watchers.
    view->AddPlayerRow(*roster_.PlayerSlot(0));
    EXPECT_EQ(view->RowCount(), 5);
    EXPECT_EQ(view->RowUser(4), 2001);
    view->RemovePlayerRow(2003);
    EXPECT_EQ(view->FindRow(2003), -1);
    EXPECT_EQ(view->RowCount(), 4);
    view->RemovePlayerRow(9999);  // nobody: nothing happens
    EXPECT_EQ(view->RowCount(), 4);
}

TEST_F(PlayerViewTest, ResultUpdatesTheRowOfEachChairsUser) {
    auto view = MakeView();
    view->AddPlayerRow(*roster_.PlayerSlot(0));  // alice's row is now the last one
    roster_.PlayerSlot(0)->SetPoints(40);
    roster_.PlayerSlot(3)->SetPoints(-40);
    protocol::GameResultNote result;
    // Covers chairs 0 to 4, so the pass also meets chairs 1 and 4, which have no row. The note
    // holds no points here; they come from the roster, and rows are found by user id because alice
    // is no longer in row 0.
    result.chairCount = 5;
    view->UpdateFromResult(result);
    EXPECT_EQ(view->Cell(view->FindRow(2001), QStringLiteral("积分")), QStringLiteral("40"));
    EXPECT_EQ(view->Cell(view->FindRow(2003), QStringLiteral("积分")), QStringLiteral("-40"));
    EXPECT_EQ(view->Cell(view->FindRow(kOwn), QStringLiteral("积分")), QStringLiteral("0"));
    // Scores name their users; an unknown user is skipped.
    roster_.PlayerSlot(2)->SetSilver(77);
    protocol::ScoresNote scores;
    scores.entries.resize(2);
    // The unknown user comes first on purpose: if the loop stopped at him instead of going on, the
    // own row would keep its old silver.
    scores.entries[0].userId = 4242;
    scores.entries[1].userId = kOwn;
    view->UpdateFromScores(scores);
    EXPECT_EQ(view->Cell(view->FindRow(kOwn), QStringLiteral("银子")), QStringLiteral("77"));
}

TEST_F(PlayerViewTest, ClickAndNameItemFillTheChatInput) {
    roster_.PlayerSlot(0)->SetNickname("al");
    auto view = MakeView();
    view->OnRowClicked(0);
    EXPECT_EQ(input_, QStringLiteral("alice,"));
    // The returned menu is not needed; building it is what makes alice the target of the next
    // command. A plain click gives the name alone, the menu item adds the nickname in brackets.
    view->BuildRowMenu(0);
    view->OnMenuCommand(CPlayerView::kCmdName);
    EXPECT_EQ(input_, QStringLiteral("alice[al],"));
}

TEST_F(PlayerViewTest, CallIsDisabledOnOwnRowAndWatchers) {
    auto view = MakeView();
    EXPECT_FALSE(Item(*view->BuildRowMenu(1), CPlayerView::kCmdCall)->isEnabled());
    EXPECT_FALSE(Item(*view->BuildRowMenu(3), CPlayerView::kCmdCall)->isEnabled());
    EXPECT_TRUE(Item(*view->BuildRowMenu(0), CPlayerView::kCmdCall)->isEnabled());
    // Menus were built for rows 1, 3 and 0 in that order, so the command goes to row 0, alice.
    view->OnMenuCommand(CPlayerView::kCmdCall);
    EXPECT_EQ(calls_, std::vector<std::int32_t>{2001});
    ASSERT_EQ(chat_.size(), 1u);
    EXPECT_EQ(chat_[0], " me呼叫 <c=32768>alice\r\n");
    // When the own user is himself watching, even a seated player cannot be called.
    auto watching = MakeView(0, true);
    EXPECT_FALSE(Item(*watching->BuildRowMenu(0), CPlayerView::kCmdCall)->isEnabled());
}

TEST_F(PlayerViewTest, LookPermissionForAWatcherOfTheOwnChair) {
    auto view = MakeView();
    const int row = view->FindRow(kWatcherOfOwn);
    auto menu = view->BuildRowMenu(row);
    // The item is enabled only for a watcher of the own chair while the own hand has cards. Its
    // text offers the opposite of the present permission, so the same command toggles it.
    QAction* item = Item(*menu, CPlayerView::kCmdLookCards);
    EXPECT_EQ(item->text(), QStringLiteral("允许wally看牌"));
    EXPECT_TRUE(item->isEnabled());
    view->OnMenuCommand(CPlayerView::kCmdLookCards);
    EXPECT_TRUE(view->IsAllowedWatcher(kWatcherOfOwn));
    ASSERT_EQ(chat_.size(), 1u);
    EXPECT_EQ(chat_[0], " <c=2906200>me允许wally看牌 \r\n");
    // Text and state are set when a menu is built, so the change shows only in a new menu.
    menu = view->BuildRowMenu(row);
    EXPECT_EQ(Item(*menu, CPlayerView::kCmdLookCards)->text(), QStringLiteral("禁止wally看牌"));
    view->OnMenuCommand(CPlayerView::kCmdLookCards);
    EXPECT_FALSE(view->IsAllowedWatcher(kWatcherOfOwn));
    EXPECT_EQ(answers_, (std::vector<std::pair<std::int32_t, bool>>{{kWatcherOfOwn, true},
                                                                    {kWatcherOfOwn, false}}));
}

TEST_F(PlayerViewTest, LookPermissionDisabledOtherwise) {
    auto view = MakeView();
    auto otherMenu = view->BuildRowMenu(view->FindRow(kWatcherOfOther));
    QAction* other = Item(*otherMenu, CPlayerView::kCmdLookCards);
    EXPECT_EQ(other->text(), QStringLiteral("允许wendy看牌"));
    EXPECT_FALSE(other->isEnabled());
    auto playerMenu = view->BuildRowMenu(0);
    QAction* player = Item(*playerMenu, CPlayerView::kCmdLookCards);
    EXPECT_EQ(player->text(), QStringLiteral("允许看牌"));
    EXPECT_FALSE(player->isEnabled());
    // Changed after the view was made: the hand is asked about anew for each menu. This watcher
    // would be enabled with cards in hand, so the empty hand alone disables the item.
    cardsInHand_ = false;
    EXPECT_FALSE(Item(*view->BuildRowMenu(view->FindRow(kWatcherOfOwn)), CPlayerView::kCmdLookCards)
                     ->isEnabled());
}

TEST_F(PlayerViewTest, AnswersKeepThePermissionSetInStep) {
    auto view = MakeView();
    // Forbidding a watcher who was never allowed still sends the answer.
    view->OnAnswerLookCards(kWatcherOfOwn, false);
    EXPECT_EQ(answers_.size(), 1u);
    EXPECT_EQ(view->AllowedWatcherCount(), 0u);
    // A failed send leaves the set as it was and writes no line.
    answerOk_ = false;
    view->OnAnswerLookCards(kWatcherOfOwn, true);
    EXPECT_FALSE(view->IsAllowedWatcher(kWatcherOfOwn));
    // The single line is from the forbidding answer above, so the failed send added none.
    EXPECT_EQ(chat_.size(), 1u);
    answerOk_ = true;
    view->OnAnswerLookCards(kWatcherOfOwn, true);
    view->OnAnswerLookCards(kWatcherOfOwn, true);
    // Allowing him twice keeps one entry, so one removal is enough to clear it.
    EXPECT_EQ(view->AllowedWatcherCount(), 1u);
    // Permission goes with the row; a watcher who leaves and comes back has to be allowed again.
    view->RemovePlayerRow(kWatcherOfOwn);
    EXPECT_EQ(view->AllowedWatcherCount(), 0u);
}

TEST_F(PlayerViewTest, LookRequestSlidesInAndItsAnswerIsSent) {
    auto view = MakeView();
    view->AskLookCards(kWatcherOfOwn);
    // A QPointer turns null if the popup is destroyed, so the later checks and the delete at the
    // end cannot hold a stale pointer.
    QPointer<ui::CSlidePopup> popup = view->LookCardsPopup();
    ASSERT_FALSE(popup.isNull());
    EXPECT_EQ(popup->DisplayTimeMs(), 30000);
    const auto agree = popup->findChildren<ui::CHyperLinkStatic*>();
    ASSERT_EQ(agree.size(), 2);
    EXPECT_EQ(agree[0]->text(), QStringLiteral("同意"));
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the answer can be checked without running an event loop.
    QCoreApplication::sendEvent(agree[0], &click);
    EXPECT_EQ(answers_, (std::vector<std::pair<std::int32_t, bool>>{{kWatcherOfOwn, true}}));
    EXPECT_TRUE(view->IsAllowedWatcher(kWatcherOfOwn));
    // The popup still exists while it slides out, which is why its links can receive another
    // click.
    EXPECT_EQ(popup->CurrentState(), ui::CSlidePopup::kHiding);
    // A second click on the sliding window answers nothing more.
    QCoreApplication::sendEvent(agree[1], &click);
    EXPECT_EQ(answers_.size(), 1u);
    delete popup.data();
}

TEST_F(PlayerViewTest, MenuCommandsSkipARemovedUser) {
    auto view = MakeView();
    view->BuildRowMenu(0);
    // Row 0 now belongs to the own user. The menu remembers the user id, not the row, so the
    // commands find nobody instead of acting on whoever moved up.
    view->RemovePlayerRow(2001);
    view->OnMenuCommand(CPlayerView::kCmdCall);
    view->OnMenuCommand(CPlayerView::kCmdName);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(input_.isEmpty());
}

TEST_F(PlayerViewTest, FriendRowsTakeTheUsersColour) {
    roster_.PlayerSlot(3)->SetFriendFlag(1);
    auto view = MakeView();
    // Red is the low byte of the colour number, so 255 gives pure red. Row 2 is carol, on chair 3.
    EXPECT_EQ(view->List()->topLevelItem(2)->foreground(0).color(), QColor(255, 0, 0));
}

}  // namespace
}  // namespace kelt::panels
