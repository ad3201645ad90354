// The table without a mouse and through Qt's accessibility interfaces.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "table/card_names.h"
#include "table/widgets/table_accessible.h"
#include "table/widgets/table_keyboard.h"
#include "table/widgets/table_speech.h"
#include "table/widgets/table_view.h"
#include "table_widgets/access_fixture.h"
#include "table_widgets/table_fakes.h"
#include "table_widgets/table_host.h"
#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

using namespace testing_access;

// Moves the focus frame onto `slot` with the arrow keys alone.
void FocusSlotByKeys(CTableView& view, int slot) {
    // Twice the eleven slots is more than enough steps, and the limit ends the walk if the frame
    // gets stuck. With no frame yet the slot is -1 and Right enters at the first held card: for
    // cards in slots 3 to 6 and target 5, three presses give 3, 4, 5.
    for (int i = 0; i < 22 && view.Keyboard().FocusSlot() != slot; ++i) {
        const int now = view.Keyboard().FocusSlot();
        QTest::keyClick(&view, now < 0 || now < slot ? Qt::Key_Right : Qt::Key_Left);
    }
}

// A whole deal against four computer players, the own chair played with the keyboard only:
// Enter to get ready, the arrows and Space to pick cards, Enter to play, P to pass.
class KeyboardWholeDeal : public testing::TestWithParam<std::uint64_t> {};

TEST_P(KeyboardWholeDeal, PlayedWithKeysToTheResult) {
    TestApp();
    CTableHost host;
    host.SeatBots();
    // Declared after the host, so the window and the view in it are destroyed first, while the
    // host's requests and status still exist.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new CTableView(*host.requests[0], host.status[0], NamedServices());
    auto* chat = new QLineEdit;
    layout->addWidget(view, 1);
    layout->addWidget(chat);
    // The host has to know the view's model before the deal starts, since chair 0 is played
    // through the view and not by a bot.
    host.own = &view->Model();
    QString resultText;
    // Boxes are answered at once, as a modal one would stop the loop below. The result text is
    // kept for the checks at the end.
    view->SetBoxAnswerer([&](const QString& kind, const QString& text) {
        if (kind == QStringLiteral("result")) {
            resultText = text;
            return 1;
        }
        return 2;
    });
    // No dealing delay and no pauses, so that a whole deal fits into the 60 second limit.
    view->SetDealStepMs(0);
    view->SetPausesEnabled(false);
    window.resize(1024, 800);
    window.show();
    view->Model().SetIdentity(0, false);
    for (int chair = 0; chair < 5; ++chair) {
        // The view and each of the four bots are separate models, so each has to be told about its
        // seat. Chair 0 has no bot.
        view->Model().FillSeat(chair, 100 + chair, kNames[chair]);
        if (chair > 0) {
            host.bots[chair]->FillSeat(chair, 100 + chair, kNames[chair]);
        }
    }
    view->Model().OnTableEntered(false);
    bool closed = false;
    QObject::connect(view, &CTableView::resultShown, [&] { closed = true; });

    ASSERT_TRUE(view->Button(kStartButton)->isVisible());
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->Button(kStartButton)->isVisible()) << "Enter gets the player ready";
    host.StartDeal(GetParam());

    QElapsedTimer t;
    t.start();
    int ownPlays = 0;
    int ownPasses = 0;
    // The deal advances only while events are processed, which qWait does on each round. The loop
    // ends with the result or after 60 seconds, and the assertion after it tells the two apart.
    while (!closed && t.elapsed() < 60000) {
        QTest::qWait(5);
        CTableModel& m = view->Model();
        // The round may already be at chair 0 while the view has not caught up. Keys are sent only
        // when both agree: the turn is here, the decision is over and the play button shows.
        if (host.round.CurrentChair() != 0 || !host.round.IsRunning() || host.round.InDecision() ||
            !m.PlayPhase() || !view->Button(kPlayButton)->isVisible()) {
            continue;
        }
        std::vector<std::int32_t> codes;
        // When leading, the search is skipped and `codes` stays empty until the next step fills
        // it. When following, false means nothing in the hand beats the table.
        const bool found = m.Leading() || m.FindBeatingPlay(codes);
        if (m.Leading()) {
            // One card is a complete lead, so the last held card will do.
            codes = {m.Cards().Hand(4)[m.Cards().LastPresent(4)].code};
        }
        // Cards left selected from before would be sent along with the chosen ones.
        QTest::keyClick(view, Qt::Key_Escape);
        ASSERT_FALSE(m.Cards().AnySelected());
        if (!found) {
            ++ownPasses;
            QTest::keyClick(view, Qt::Key_P);
            continue;
        }
        for (int k = 0; k < 11; ++k) {
            const CardSlot& slot = m.Cards().Hand(4)[k];
            if (slot.present && std::find(codes.begin(), codes.end(), slot.code) != codes.end()) {
                FocusSlotByKeys(*view, k);
                // Space acts on the framed card, so a frame that stopped short would select the
                // wrong one.
                ASSERT_EQ(view->Keyboard().FocusSlot(), k);
                QTest::keyClick(view, Qt::Key_Space);
                ASSERT_TRUE(m.Cards().Hand(4)[k].selected);
            }
        }
        // Enter is pressed only after the model has accepted the selection as playable.
        ASSERT_TRUE(view->Button(kPlayButton)->isEnabled());
        ++ownPlays;
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_TRUE(closed) << "turns " << host.turns << " plays " << ownPlays;
    EXPECT_TRUE(host.round.IsOver());
    EXPECT_GT(ownPlays, 0);
    // Each keyboard play and pass has to be legal for the round as well, not just for the view's
    // model.
    EXPECT_EQ(host.refusals, 0);
    EXPECT_TRUE(resultText.contains(QStringLiteral("上游！"))) << resultText.toStdString();
    // The chat line shares the window, so a key that strayed from the table would leave text here.
    EXPECT_TRUE(chat->text().isEmpty());
}

// Each seed runs as a test of its own with a new host and window. A replacement seed must still
// give the own chair at least one play.
INSTANTIATE_TEST_SUITE_P(Seeds, KeyboardWholeDeal, testing::Values(7u, 16u));

TEST_F(TableAccessFixture, ChatInputKeepsItsKeysAndTheTableGetsThemBack) {
    chat->setFocus();
    QApplication::processEvents();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_Space, Qt::Key_Right, Qt::Key_Return, Qt::Key_P}) {
        QTest::keyClick(chat, key);
    }
    // Typed in order: 1 and Space add text, Right at the end of the line moves nothing, Return
    // adds no character, and P without Shift gives a small p.
    EXPECT_EQ(chat->text(), QStringLiteral("1 p"));
    EXPECT_FALSE(view->Model().Cards().AnySelected());
    EXPECT_EQ(view->Keyboard().FocusSlot(), -1);
    EXPECT_TRUE(requests.plays.empty());

    // The same keys with the table focused: the singles are picked, then played.
    view->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_1);
    // This hand holds exactly two cards without a partner, and key 1 picks both.
    EXPECT_EQ(view->Model().Cards().SelectedCodes().size(), 2u);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->Model().Cards().AnySelected());
    // The frame was not shown before, so the first arrow lands on the first held card instead of
    // moving on from it.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->Keyboard().FocusSlot(), view->Model().Cards().FirstPresent(4));
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(requests.plays.size(), 1u);
    // Had Escape left the two singles selected, more than one card would have gone out.
    EXPECT_EQ(requests.plays[0].size(), 1u);
}

TEST_F(TableAccessFixture, HelpListsTheKeys) {
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_TRUE(view->Keyboard().HelpShown());
    for (const char* word : {"出牌", "放弃", "托管", "提示", "回放"}) {
        EXPECT_TRUE(CTableKeyboard::HelpText().contains(QString::fromUtf8(word))) << word;
    }
    // With the help open, Escape closes it.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->Keyboard().HelpShown());
}

// Every control of the table has a name and a role a screen reader can say.
TEST_F(TableAccessFixture, ControlsHaveNamesAndRoles) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("牌桌"));
    int controls = 0;
    // The search covers nested and hidden children too. Each widget needs a name, labels included,
    // but only buttons count as controls.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(a, nullptr) << child->metaObject()->className();
        if (qobject_cast<QAbstractButton*>(child) != nullptr) {
            ++controls;
            EXPECT_EQ(a->role(), QAccessible::Button) << child->objectName().toStdString();
        }
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
    EXPECT_GE(controls, 12);  // start, play, pass, hint, look, auto-play x2, quick x4, replay
    // The status line names the players; a name is never read as markup.
    EXPECT_EQ(view->Speech().textFormat(), Qt::PlainText);
}

// Finds the first direct child with this name, or null when there is none. The hand and the seats
// are painted and not widgets, so findChild cannot reach them. Qt's accessibility cache owns the
// interfaces, so callers must not delete them.
QAccessibleInterface* ChildNamed(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* c = parent->child(i);
        if (c != nullptr && c->text(QAccessible::Name) == name) {
            return c;
        }
    }
    return nullptr;
}

// The painted hand and seats through the accessibility interface: each held card by name, the
// selected ones saying so and the keyboard's card alone focused; each seat with its player,
// role, cards left and the turn's seconds; the status line's name is what it says.
TEST_F(TableAccessFixture, HandAndSeatsAreReadThroughTheAccessibilityInterface) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* hand = ChildNamed(table, QStringLiteral("你的手牌"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->role(), QAccessible::List);
    EXPECT_EQ(table->indexOfChild(hand) >= 0, true);
    // The children are the cards held, not the slots, so their number falls with each play.
    ASSERT_EQ(hand->childCount(), 11);
    const CCardTable& cards = view->Model().Cards();
    std::vector<QString> names;
    for (int i = 0; i < hand->childCount(); ++i) {
        QAccessibleInterface* card = hand->child(i);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->role(), QAccessible::ListItem);
        EXPECT_EQ(card->parent(), hand);
        // Parent and index must agree in both directions, or a screen reader could not walk from a
        // card to its neighbour.
        EXPECT_EQ(hand->indexOfChild(card), i);
        names.push_back(card->text(QAccessible::Name));
        EXPECT_FALSE(card->state().selected);
    }
    // 3 is the 7 of hearts in this deal; queens and the two singles follow in the hand's order.
    const int first = cards.FirstPresent(kOwnPosition);
    // Child 0 stands for the first occupied slot, which need not be slot 0 once the hand has
    // shrunk and is centred.
    EXPECT_EQ(names.front(),
              QString::fromStdString(CardName(cards.Hand(kOwnPosition)[first].code)));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const QString& n) { return n.startsWith(QStringLiteral("红心")); }));

    view->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    const int slot = view->Keyboard().FocusSlot();
    ASSERT_GE(slot, 0);
    int focused = 0;
    for (int i = 0; i < hand->childCount(); ++i) {
        QAccessibleInterface* card = hand->child(i);
        if (card->state().focused) {
            ++focused;
            EXPECT_TRUE(card->state().selected);
            EXPECT_TRUE(card->text(QAccessible::Name).endsWith(QStringLiteral("，已选")))
                << card->text(QAccessible::Name).toStdString();
            // Accessible rectangles are in screen coordinates, hence mapToGlobal. The top left
            // corner is compared because the next card covers the right part.
            EXPECT_TRUE(card->rect().intersects(
                QRect(view->mapToGlobal(view->OwnCardArea(slot).topLeft()), QSize(5, 5))));
        }
    }
    EXPECT_EQ(focused, 1);
    // The frame rounds the strip of the focused card that shows, not the cards over it, and
    // carries the card's name.
    auto* frame = view->findChild<QWidget*>(QStringLiteral("focusFrame"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    const QRect card = view->OwnCardArea(slot);
    // The frame stands on the first of eleven cards, so a next slot exists and its card overlaps
    // this one.
    const QRect next = view->OwnCardArea(slot + 1);
    EXPECT_LT(frame->geometry().width(), card.width() / 2);
    // The frame may reach at most 6 pixels past the left edge of the next card.
    EXPECT_LE(frame->geometry().right(), next.left() + 6);
    EXPECT_TRUE(frame->geometry().contains(card.topLeft()));
    EXPECT_EQ(frame->accessibleName(), CTableAccessible::CardText(*view, slot));

    QAccessibleInterface* seats = ChildNamed(table, QStringLiteral("座位"));
    ASSERT_NE(seats, nullptr);
    // Seats are indexed by position, not by chair: the own chair 0 is found at kOwnPosition and
    // chair 1 at 0.
    ASSERT_EQ(seats->childCount(), 5);
    const QString own = seats->child(kOwnPosition)->text(QAccessible::Name);
    // The seconds are read from the model, so the expected text does not depend on the length of a
    // turn.
    const int seconds = view->Model().Seats().Clock().secondsLeft;
    ASSERT_GT(seconds, 0);
    EXPECT_TRUE(own.startsWith(
        QStringLiteral("青龙（你），庄家，剩 11 张，正在出牌，还剩 %1 秒").arg(seconds)))
        << own.toStdString();
    // One tick by hand: the name must be built from the current clock when it is asked for, not
    // kept from the first query.
    view->Model().OnTimer(kTurnClockTimer);
    EXPECT_TRUE(seats->child(kOwnPosition)
                    ->text(QAccessible::Name)
                    .contains(QStringLiteral("还剩 %1 秒").arg(seconds - 1)));
    const QString left = seats->child(0)->text(QAccessible::Name);
    EXPECT_TRUE(left.startsWith(QStringLiteral("白虎，剩 10 张"))) << left.toStdString();
    EXPECT_FALSE(left.contains(QStringLiteral("庄家")));

    // A play: the status line's accessible name is the line itself.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(requests.plays.size(), 1u);
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(&view->Speech());
    EXPECT_EQ(line->text(QAccessible::Name), view->Speech().text());
    EXPECT_TRUE(line->text(QAccessible::Name).startsWith(QStringLiteral("你 出 ")));
    // The same interface is asked again after the play: 11 - 1 = 10, with no new lookup.
    EXPECT_EQ(hand->childCount(), 10);
    EXPECT_TRUE(
        seats->child(kOwnPosition)->text(QAccessible::Name).contains(QStringLiteral("出了 ")));
}

}  // namespace
}  // namespace kelt::table
