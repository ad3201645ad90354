/*
 * Drives the small custom widgets one at a time: a test builds a widget, calls its setters or
 * sends it mouse events, and reads the result back through getters, signals or child labels. All
 * of them share the one QApplication that exists before the tests run, so a test that changes
 * application-wide state has to put it back. Where a widget works on timers, the test spins the
 * event loop with QTest::qWaitFor under an upper limit instead of sleeping for a fixed time.
 * Widgets that delete themselves are created on the heap and watched through a QPointer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <filesystem>
#include <fstream>

#include "ui/column_list_ctrl.h"
#include "ui/custom_tab_ctrl.h"
#include "ui/game_message_box.h"
#include "ui/hyperlink_static.h"
#include "ui/icon_button.h"
#include "ui/plain_text.h"
#include "ui/qt_color.h"
#include "ui/skin_menu.h"
#include "ui/slide_popup.h"
#include "ui/sort_header_ctrl.h"
#include "ui/test_app.h"
#include "ui/wait_bar.h"
#include "ui/wait_dialog.h"

namespace kelt::ui {
namespace {

// Another user's name or words, in the widgets that show them: never rich text, never a
// mnemonic, never a picture asked for.
TEST(PlainText, HostileNamesStayText) {
    test::TestApp();
    const QString picture = QStringLiteral("<img src=\"x.png\" width=800 height=600>bob");
    const QString hostile[] = {picture, QStringLiteral("<b>bold</b>&x"),
                               QStringLiteral("<a href=\"file:///etc/passwd\">go</a>")};
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        QLabel* label = NewPlainLabel(name, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The picture tag asks for 800 by 600, so a label that took it as markup would exceed
        // these limits, while one line of plain text stays under them.
        EXPECT_LT(label->sizeHint().width(), 500);
        EXPECT_LT(label->sizeHint().height(), 100);
        delete label;

        CWaitDialog wait;
        wait.ShowText(name);
        for (QLabel* inside : wait.findChildren<QLabel*>()) {
            EXPECT_EQ(inside->textFormat(), Qt::PlainText);
        }
        wait.HideDialog();

        CGameMessageBox box(nullptr);
        box.SetText(name);
        box.Open();
        // Counting the matching labels keeps the loop from passing when no label holds the name:
        // exactly one must show it, unchanged.
        int shown = 0;
        for (QLabel* inside : box.findChildren<QLabel*>()) {
            if (inside->text() == name) {
                ++shown;
                EXPECT_EQ(inside->textFormat(), Qt::PlainText);
            }
        }
        EXPECT_EQ(shown, 1);
        EXPECT_LT(box.height(), 300);
        box.close();

        CHyperLinkStatic link(name, nullptr, 1);
        EXPECT_EQ(link.textFormat(), Qt::PlainText);
        // A tooltip has no text format to set, and Qt guesses from the content whether it is rich
        // text. The name therefore has to be escaped here, while the label's own text is kept as
        // given.
        EXPECT_EQ(link.toolTip(), name.toHtmlEscaped());

        CSkinMenu menu;
        QAction* item = menu.AppendItem(1, name);
        // Shown as given: a single '&' is no mnemonic.
        EXPECT_EQ(item->text().replace(QStringLiteral("&&"), QStringLiteral("&")), name);
        // The comparison above would also accept an '&' that was never doubled, so the count is
        // checked too: "&x" holds one, and the item must hold two.
        EXPECT_EQ(item->text().count(QLatin1Char('&')), 2 * name.count(QLatin1Char('&')));
    }
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }
};

// The offset is shortened as a whole, not per component, so the differences between components
// survive. From (200, 10, 10), +100 is cut to 55 because red has only 255 - 200 left, giving (255,
// 65, 65); -20 is cut to -10 because green and blue are at 10, giving (190, 0, 0).
TEST_F(ControlsTest, IconButtonOffsetColorIsCutSoNoComponentLeavesTheRange) {
    struct Case {
        QColor start;
        int offset;
        QColor expected;
    } cases[] = {
        {QColor(255, 255, 255), -255, QColor(0, 0, 0)},
        {QColor(200, 10, 10), 100, QColor(255, 65, 65)},
        {QColor(200, 10, 10), -20, QColor(190, 0, 0)},
        {QColor(1, 2, 3), 0, QColor(1, 2, 3)},
    };
    for (const Case& c : cases) {
        CIconButton button;
        ASSERT_TRUE(button.SetColor(CIconButton::kBackgroundOver, c.start));
        ASSERT_TRUE(button.OffsetColor(CIconButton::kBackgroundOver, c.offset));
        EXPECT_EQ(button.Color(CIconButton::kBackgroundOver), c.expected) << c.offset;
    }
    CIconButton button;
    // Colour index 6 is refused, and so are offsets beyond 255 either way; -255 itself is accepted
    // in the table above.
    EXPECT_FALSE(button.SetColor(6, Qt::red));
    EXPECT_FALSE(button.OffsetColor(0, 256));
    EXPECT_FALSE(button.OffsetColor(0, -256));
}

TEST_F(ControlsTest, IconButtonFollowsANewSkinPaletteExceptForColoursItWasGiven) {
    const QPalette before = QApplication::palette();
    CIconButton button;
    ASSERT_TRUE(button.SetColor(CIconButton::kBackgroundOver, Qt::red));
    QPalette skin = before;
    skin.setColor(QPalette::Button, QColor(216, 229, 251));
    skin.setColor(QPalette::ButtonText, QColor(10, 20, 50));
    QApplication::setPalette(skin);
    // Lets palette change events that are still queued reach the button before its colours are
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.Color(CIconButton::kBackgroundAway), QColor(216, 229, 251));
    EXPECT_EQ(button.Color(CIconButton::kTextFocus), QColor(10, 20, 50));
    EXPECT_EQ(button.Color(CIconButton::kBackgroundOver), QColor(Qt::red));
    // The palette belongs to the whole application and would leak into later tests. The checks
    // above are EXPECTs, which do not leave the function, so a failed one still gets here.
    QApplication::setPalette(before);
}

TEST_F(ControlsTest, IconButtonAsksToOpenItsAddressOnAClick) {
    CIconButton button;
    QString opened;
    QObject::connect(&button, &CIconButton::urlRequested, [&](const QString& a) { opened = a; });
    // Without an address the click must leave the string empty; the second click shows that the
    // connection itself works.
    button.click();
    EXPECT_TRUE(opened.isEmpty());
    button.SetURL("http://example.invalid/");
    button.click();
    EXPECT_EQ(opened, "http://example.invalid/");
}

TEST_F(ControlsTest, TabStripRefusesBadIndexesAndLongTexts) {
    CCustomTabCtrl tabs;
    EXPECT_EQ(tabs.InsertItem(0, "first", 7), 0);
    // With one tab present, only 0 and 1 are possible places, so 5 is refused. The next call uses
    // the valid index 1, so its refusal comes from the 30 characters alone; 29 is the longest text
    // accepted.
    EXPECT_EQ(tabs.InsertItem(5, "far"), CCustomTabCtrl::kBadIndex);
    EXPECT_EQ(tabs.InsertItem(1, QString(30, 'x')), CCustomTabCtrl::kTextTooLong);
    EXPECT_EQ(tabs.InsertItem(1, QString(29, 'x')), 1);
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.ItemData(0), 7);
    EXPECT_TRUE(tabs.SetCurSel(1));
    EXPECT_FALSE(tabs.SetCurSel(2));
    // The first argument lists the bits to remove, the second those to add. Both bits are set
    // first, then kBottom is taken away, which must leave kVertical untouched.
    tabs.ModifyStyle(0, CCustomTabCtrl::kVertical | CCustomTabCtrl::kBottom);
    tabs.ModifyStyle(CCustomTabCtrl::kBottom, 0);
    EXPECT_EQ(tabs.Style(), CCustomTabCtrl::kVertical);
}

TEST_F(ControlsTest, TabStripReportsARightClickWithTheTab) {
    CCustomTabCtrl tabs;
    tabs.resize(300, 30);
    tabs.InsertItem(0, "one", 11);
    tabs.InsertItem(1, "two", 22);
    TabNotice got;
    QObject::connect(&tabs, &CCustomTabCtrl::notice, [&](const TabNotice& n) {
        // Other tab notices arrive through the same signal, so they are dropped here and cannot
        // overwrite the one being checked.
        if (n.code == TabNotice::kRightClick)
            got = n;
    });
    QTest::mouseClick(&tabs, Qt::RightButton, {}, tabs.ItemRect(1).center() + QPoint(5, 0));
    EXPECT_EQ(got.index, 1);
    EXPECT_EQ(got.text, "two");
    EXPECT_EQ(got.value, 22);
}

TEST_F(ControlsTest, ColumnListBuildsColumnsFromItsDescription) {
    CColumnListCtrl list;
    // Each column takes three fields, each ended by '|', with the title first and the width
    // second. The description and the lock take effect in RebuildColumns, which is why the checks
    // follow it.
    list.SetColumnSpec(
        QStringLiteral("用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|"));
    list.SetColumnLocked(1, true);
    list.RebuildColumns();
    EXPECT_EQ(list.columnCount(), 5);
    EXPECT_EQ(list.columnWidth(0), 140);
    EXPECT_EQ(list.headerItem()->text(4), QStringLiteral("旁观对象"));
    EXPECT_EQ(list.SortHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(list.SortHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(list.FindColumn(QStringLiteral("积分")), 2);
    EXPECT_EQ(list.FindColumn("missing"), -1);

    list.SetColumnSpec("Name|10|0|Rest|5");  // an incomplete column is ignored
    // Rebuilding replaces the five earlier columns instead of adding to them, and the title lookup
    // below ignores case.
    list.RebuildColumns();
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_EQ(list.FindColumn("NAME"), 0);

    // The list owns the rows through their parent argument. The id is stored under Qt::UserRole in
    // column 0, where FindItemByData has to find it, and the answer is a row position: 1002 is in
    // the second row, so 1.
    for (qint64 id : {1001, 1002}) {
        auto* row = new QTreeWidgetItem(&list, {QString::number(id)});
        row->setData(0, Qt::UserRole, id);
        row->setSelected(true);
    }
    EXPECT_EQ(list.FindItemByData(1002), 1);
    EXPECT_EQ(list.FindItemByData(5), -1);
    list.ClearSelection();
    EXPECT_TRUE(list.selectedItems().isEmpty());
}

TEST_F(ControlsTest, SlidePopupTakesThirtyStepsEachWay) {
    auto* popup = new CSlidePopup();
    // The popup deletes itself when its run is over, so the test never deletes it and takes the
    // pointer turning null as the end.
    QPointer<CSlidePopup> alive = popup;
    popup->SetSize(200, 150);
    // The position is the bottom left corner of the shown popup: with a height of 150, its top
    // comes to rest at 700 - 150 = 550.
    popup->SetPosition(10, 700);
    popup->SetDisplayTimeMs(50);
    int stepsIn = -1;
    QObject::connect(popup, &CSlidePopup::shown, [&] {
        stepsIn = popup->StepsTaken();
        EXPECT_EQ(popup->geometry(), QRect(10, 550, 200, 150));
    });
    popup->Start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    EXPECT_EQ(stepsIn, 30);
}

TEST_F(ControlsTest, SlidePopupHideStartsSlidingOutAtOnce) {
    auto* popup = new CSlidePopup();
    QPointer<CSlidePopup> alive = popup;
    popup->SetSize(100, 20);
    popup->SetDisplayTime(30);
    bool finished = false;
    QObject::connect(popup, &CSlidePopup::finished, [&] { finished = true; });
    popup->Start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return popup->CurrentState() == CSlidePopup::kShown; }, 2000));
    // Called only once the popup is fully shown, so what follows is the slide out. The finished
    // signal has to come no later than the deletion, because the flag is read as soon as the
    // pointer is null.
    popup->Hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    EXPECT_TRUE(finished);
}

TEST_F(ControlsTest, HyperlinkUsesHoverColourWhileTheMouseIsOver) {
    CHyperLinkStatic link(QStringLiteral("同意"), nullptr, 1001);
    link.SetColours(Qt::black, Qt::gray, Qt::white);
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::black));
    // The enter event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_EQ(link.CurrentColour(), QColor(Qt::white));
    int clicked = 0;
    QObject::connect(&link, &CHyperLinkStatic::clicked, [&](int id) { clicked = id; });
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(clicked, 1001);
}

TEST_F(ControlsTest, SkinMenuRemovesAndAppendsByPositionAndId) {
    CSkinMenu menu;
    ASSERT_TRUE(menu.LoadMenu(CSkinMenu::kSkinMenuResource));
    EXPECT_FALSE(menu.LoadMenu(999));
    // Loading again must not pile up entries: the resource gives one item, which with "five" and
    // the submenu makes the 3 counted below.
    menu.LoadMenu(CSkinMenu::kSkinMenuResource);
    menu.InsertItem(0, 5, "five");
    QMenu* sub = new QMenu("sub", &menu);
    QPointer<QMenu> subAlive = sub;
    menu.addMenu(sub);
    EXPECT_EQ(menu.ItemCount(), 3);
    EXPECT_EQ(menu.ItemId(0), 5);
    // Position 2 is the submenu, after "five" and the loaded item. Removing it also deletes the
    // QMenu object, not just its entry.
    EXPECT_TRUE(menu.RemoveItem(2));
    EXPECT_TRUE(subAlive.isNull());
    EXPECT_TRUE(menu.RemoveItemById(CSkinMenu::kMoreSkinsItem));
    EXPECT_FALSE(menu.RemoveItemById(CSkinMenu::kMoreSkinsItem));
    EXPECT_EQ(menu.ItemCount(), 1);
}

TEST_F(ControlsTest, WaitDialogTakesTheSkinsColoursAndHidesByItself) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelt-waitdlg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "skin.ini").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog reads it. A single number stands for all three components, so 40 becomes the grey
    // (40, 40, 40).
    std::ofstream(ini) << "[CommColors]\nWaitBarfg=40\nWaitBarbg=100\n"
                       << "[BitmapResource]\nCommDlgBK=wait.png\n";
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "wait.png").string())));

    CWaitDialog dialog;
    dialog.OnSkinChanged(ini);
    EXPECT_TRUE(dialog.HasBackground());
    // Stripe 0 carries the background colour and stripe 3 the foreground.
    EXPECT_EQ(dialog.Bar()->Stripes()[0], MakeSkinColor(100, 100, 100));
    EXPECT_EQ(dialog.Bar()->Stripes()[3], MakeSkinColor(40, 40, 40));
    dialog.OnSkinChanged("");
    EXPECT_FALSE(dialog.HasBackground());
    EXPECT_EQ(dialog.Bar()->Stripes()[3], MakeSkinColor(46, 70, 26));

    dialog.ShowText(QStringLiteral("正在连接游戏服务器......"), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Bar()->IsRunning());
    // A copy of the stripes, so that the wait below can tell when the running bar has moved them.
    const auto before = dialog.Bar()->Stripes();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Bar()->Stripes() != before; }, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2500));
    EXPECT_FALSE(dialog.Bar()->IsRunning());

    // With 0 the dialog has no time limit: it must still be there after the wait and go only when
    // HideDialog is called.
    dialog.ShowText("stays", 0);
    QTest::qWait(1200);
    EXPECT_TRUE(dialog.isVisible());
    dialog.HideDialog();
    EXPECT_FALSE(dialog.isVisible());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelt::ui
