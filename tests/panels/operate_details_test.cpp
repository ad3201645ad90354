/*
 * Checks the look-cards popup, the row of operate buttons and the player details dialog through
 * their public calls. Tables of cases compare exact results of free functions, while the widget
 * tests pass in lambdas that append to a local vector, act on the widget and read both back. Each
 * such vector is declared before its widget, so it is still alive whenever a callback runs.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "panels/look_cards_popup.h"
#include "panels/operate_view.h"
#include "panels/player_details_dlg.h"
#include "ui/icon_button.h"

namespace kelt::panels {
namespace {

// Buttons are 55 wide and the free space is split evenly around those shown. At 300, (300 - 4 *
// 55) / 5 = 16, so x runs 16, 87, 158, 229. At 200 three fit with gaps of 35 / 4 = 8, and 1003
// goes to 210. Narrower views drop 1001, then 1002; 1004 stays at 0 even when 54 cannot hold it.
struct LayoutCase {
    int width;
    std::array<int, 4> x;  // buttons 1001..1004; width + 10 is out of sight
};

// A watcher named like a picture tag asks nothing of the renderer: his name stays text.
TEST(LookCardsPopup, WatcherNameIsPlainText) {
    const QString name = QStringLiteral("<img src=\"x.png\" width=800 height=600>");
    CLookCardsPopup popup(nullptr, QPixmap(32, 32), name);
    bool found = false;
    for (QLabel* label : popup.findChildren<QLabel*>()) {
        if (label->text() == name) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_LT(label->sizeHint().width(), 400);
        }
    }
    // Without this the test would also pass when no label carries the name.
    EXPECT_TRUE(found);
    EXPECT_LT(popup.sizeHint().width(), 500);
    EXPECT_LT(popup.sizeHint().height(), 300);
}

TEST(OperateLayout, ButtonsThatFit) {
    const LayoutCase cases[] = {
        {300, {16, 87, 158, 229}}, {220, {0, 55, 110, 165}}, {200, {8, 71, 210, 134}},
        {164, {174, 18, 174, 91}}, {110, {120, 0, 120, 55}}, {100, {110, 110, 110, 22}},
        {54, {64, 64, 64, 0}},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(OperateButtonPositions(c.width), c.x) << c.width;
    }
}

TEST(OperateView, SpareButtonDoesNothing) {
    std::vector<int> commands;
    COperateView view(nullptr, [&](int id) { commands.push_back(id); }, {});
    view.resize(300, 50);
    view.show();
    for (int id = 1001; id <= 1004; ++id) {
        view.Button(id)->click();
    }
    EXPECT_EQ(commands, (std::vector<int>{1001, 1002, 1004}));
    // The first gap is 16 as in the table above, and (50 - 36) / 2 = 7 centres the button
    // vertically.
    EXPECT_EQ(view.Button(1001)->geometry(), QRect(16, 7, 55, 36));
}

struct RateCase {
    int won, lost, drawn, broken;
    const char* winRate;
    const char* breakRate;
};

TEST(PlayerDetails, Rates) {
    // Both rates divide by won + lost + drawn: 3 / 4 and 2 / 4 in the first case, 1 / 3 in the
    // last. With no games the division is avoided, giving 100% wins and 0.00% breaks.
    const RateCase cases[] = {
        {3, 1, 0, 2, "75.00%", "50.00%"},
        {0, 0, 0, 0, "100%", "0.00%"},
        {1, 1, 1, 0, "33.33%", "0.00%"},
    };
    for (const RateCase& c : cases) {
        protocol::PlayerInfo r;
        r.SetGamesWon(c.won);
        r.SetGamesLost(c.lost);
        r.SetGamesDrawn(c.drawn);
        r.SetBrokenConnections(c.broken);
        EXPECT_EQ(WinRateText(r), QString::fromUtf8(c.winRate));
        EXPECT_EQ(BreakRateText(r), QString::fromUtf8(c.breakRate));
    }
}

TEST(PlayerDetails, FieldsOfAWatchersRecord) {
    std::vector<std::int32_t> refreshed;
    CPlayerDetailsDlg dialog(
        {"/nonexistent/", [&](std::int32_t id) { refreshed.push_back(id); }, {}});
    protocol::PlayerInfo r;
    r.SetUserId(77);
    r.SetUserName("bob");
    r.SetSilver(1638400);
    r.SetPoints(-5);
    r.SetFriendFlag(1);
    r.SetWatcherFlag(1);
    r.SetWatchedName("alice");
    dialog.ShowRecord(r);
    EXPECT_EQ(dialog.FieldText(1040), QStringLiteral("bob"));
    EXPECT_EQ(dialog.FieldText(1043), QStringLiteral("富豪"));
    EXPECT_EQ(dialog.FieldText(1044), QStringLiteral("1638400两"));
    EXPECT_EQ(dialog.FieldText(1049), QStringLiteral("-5"));
    EXPECT_EQ(dialog.FieldText(1054), QStringLiteral("是"));
    EXPECT_EQ(dialog.FieldText(1055), QString());
    EXPECT_EQ(dialog.FieldText(1056), QStringLiteral("alice"));
    dialog.OnRefresh();
    // The refresh takes its id from the record last shown, not from an argument.
    EXPECT_EQ(refreshed, std::vector<std::int32_t>{77});
}

}  // namespace
}  // namespace kelt::panels
