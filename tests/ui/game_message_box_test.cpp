/*
 * Checks the timed message box in its two forms. The modal form blocks inside ShowTimedMessage, so
 * a test queues a single-shot timer first and uses it to find the open box among the top-level
 * widgets, to inspect it or press a key. The modeless form returns at once with a pointer to a box
 * that deletes itself, and the test spins the event loop until that happens. TimedMessage carries
 * values both ways: after a modal call its countdown holds what was left.
 */
#include "ui/game_message_box.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ui/test_app.h"

namespace kelt::ui {
namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }

    // Picks a button by its place among the box's children, with OK at 0 and Cancel at 1, so the
    // order in which the box holds them matters. The index must be in range, as QList::at does not
    // allow for a wrong one.
    static QPushButton* Button(CGameMessageBox& box, int index) {
        const auto buttons = box.findChildren<QPushButton*>();
        return buttons.at(index);
    }
};

// One style with its countdown and the outcome when nobody answers. In the table below the answer
// is 2 wherever Cancel is enabled and 1 wherever it is not.
struct CountdownCase {
    int style;
    int countdown;
    int expected;
    bool cancelEnabled;
};

class MessageBoxCountdown : public MessageBoxTest,
                            public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(MessageBoxCountdown, ExpiringCountdownAnswersByStyle) {
    const CountdownCase c = GetParam();
    TimedMessage message;
    message.text = QStringLiteral("测试");
    message.countdown = c.countdown;
    message.style = c.style;
    bool cancelEnabled = false;
    // Has to be queued before the call below, which does not return until the box has ended. The
    // local flag is still alive when the callback runs because the call is blocking, and it stays
    // false if no visible box is found.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<CGameMessageBox*>(w); box && box->isVisible()) {
                cancelEnabled = box->CancelEnabled();
            }
        }
    });
    const int result = ShowTimedMessage(nullptr, QStringLiteral("kelt"), message);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(cancelEnabled, c.cancelEnabled);
    // The remaining count is written back into the message: 0 after running out, but still the
    // full 10 in the key test below, where the answer comes first.
    EXPECT_EQ(message.countdown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxCountdown,
    ::testing::Values(CountdownCase{0, 2, 1, false}, CountdownCase{33, 2, 2, true},
                      CountdownCase{65, 1, 2, true}, CountdownCase{16, 1, 1, false},
                      CountdownCase{48, 1, 1, false}, CountdownCase{4, 1, 2, true}),
    [](const ::testing::TestParamInfo<CountdownCase>& param) {
        // Test names may hold only letters, digits and underscores and must differ, so both
        // numbers go in, as in "Style33Countdown2".
        return "Style" + std::to_string(param.param.style) + "Countdown" +
               std::to_string(param.param.countdown);
    });

// The extra height comes before the extra width. Height -15 takes the box from 95 to 80 and moves
// OK up from 69 to 54; width 40 takes it from 269 to 309 and moves OK right by the full 40, from
// 59 to 99. A single button hides Cancel and puts OK at 97.
TEST_F(MessageBoxTest, TemplateGeometryAndFitting) {
    struct Case {
        int extraHeight;
        int extraWidth;
        bool single;
        QSize size;
        QPoint ok;
        bool cancelVisible;
    } cases[] = {
        {0, 0, false, {269, 95}, {59, 69}, true},
        {-15, 0, false, {269, 80}, {59, 54}, true},
        {0, 40, false, {309, 95}, {99, 69}, true},
        {0, 0, true, {269, 95}, {97, 69}, false},
    };
    for (const Case& c : cases) {
        CGameMessageBox box(nullptr);
        box.SetText(QStringLiteral("短"));
        box.SetExtraSize(c.extraHeight, c.extraWidth);
        box.SetSingleButton(c.single);
        box.Open();
        // A child counts as visible only while its window is shown, so the check on Cancel needs
        // this.
        box.show();
        EXPECT_EQ(box.size(), c.size) << c.extraHeight << "/" << c.extraWidth;
        EXPECT_EQ(Button(box, 0)->pos(), c.ok) << c.extraHeight << "/" << c.extraWidth;
        EXPECT_EQ(Button(box, 1)->isVisible(), c.cancelVisible);
        box.done(CGameMessageBox::kOk);
    }
}

TEST_F(MessageBoxTest, LongTextGrowsTheBoxEvenWithGivenSizes) {
    const QString longText(400, QChar(0x6C49));
    CGameMessageBox grown(nullptr);
    grown.SetText(longText);
    grown.Open();
    EXPECT_GT(grown.height(), CGameMessageBox::kHeight);

    // Given sizes that would cut the text do not hide its last lines.
    CGameMessageBox narrowed(nullptr);
    narrowed.SetText(longText);
    // Being 60 narrower, the box has to break the same text into more lines, so it must end up
    // higher than the first one.
    narrowed.SetExtraSize(0, -60);
    narrowed.Open();
    EXPECT_GT(narrowed.height(), grown.height());

    // A text that fits keeps the given size.
    CGameMessageBox fixed(nullptr);
    fixed.SetText(QStringLiteral("short"));
    fixed.SetExtraSize(0, 10);
    fixed.Open();
    EXPECT_EQ(fixed.height(), CGameMessageBox::kHeight);
}

TEST_F(MessageBoxTest, SpaceAndEnterAnswerOkEvenWithCancelEnabled) {
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        TimedMessage message;
        message.style = kStyleQuestion;
        message.countdown = 10;
        // The key is captured by value, and the delay lets the modal box open before the key is
        // sent.
        QTimer::singleShot(100, [key] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<CGameMessageBox*>(w); box && box->isVisible()) {
                    // The key goes to the focused Cancel button: it must still answer OK.
                    QPushButton* cancel = box->findChildren<QPushButton*>().at(1);
                    QTest::keyClick(cancel, key);
                }
            }
        });
        EXPECT_EQ(ShowTimedMessage(nullptr, QString(), message), CGameMessageBox::kOk);
        EXPECT_EQ(message.countdown, 10);
    }
}

TEST_F(MessageBoxTest, EscapeDoesNotAnswerWhenCancelIsDisabled) {
    CGameMessageBox box(nullptr);
    box.SetStyle(kStyleInformation);
    box.SetCountdown(10);
    box.Open();
    box.show();
    // A QDialog normally ends on Escape and on a close event, so both ways out are tried.
    // Afterwards only an explicit done() ends the box.
    QTest::keyClick(&box, Qt::Key_Escape);
    QCloseEvent close;
    QApplication::sendEvent(&box, &close);
    EXPECT_TRUE(box.isVisible());
    box.done(CGameMessageBox::kOk);
    EXPECT_EQ(box.result(), CGameMessageBox::kOk);
}

TEST_F(MessageBoxTest, SoundIsPlayedOnOpening) {
    int played = 0;
    CGameMessageBox::SetSoundPlayer([&](int id) { played = id; });
    CGameMessageBox box(nullptr);
    box.Open();
    EXPECT_EQ(played, CGameMessageBox::kOpenSound);
    // The player is shared by all boxes and holds a reference to a local of this test, so it must
    // be taken out before the function returns.
    CGameMessageBox::SetSoundPlayer({});
}

// Stands in for the main window: it counts the requests to close and ignores them, so a second
// request would show up in the count.
class ClosingWindow : public QWidget {
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closeRequests;
        event->ignore();
    }
};

TEST_F(MessageBoxTest, ModelessBoxClosesTheMainWindowWhenItEnds) {
    ClosingWindow main;
    main.show();
    TimedMessage message;
    message.countdown = 1;
    QPointer<CGameMessageBox> box = ShowTimedMessageModeless(&main, QString(), message);
    ASSERT_TRUE(box);
    EXPECT_EQ(main.closeRequests, 0);
    // Waits for both effects together, the box deleting itself and exactly one close request,
    // without fixing which comes first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull() && main.closeRequests == 1; }, 3000));
}

TEST_F(MessageBoxTest, ModelessBoxClosedByTheUserAlsoClosesTheMainWindow) {
    ClosingWindow main;
    TimedMessage message;
    message.style = kStyleInformationCancel;
    message.countdown = 0;  // the modeless form counts from 10 then
    QPointer<CGameMessageBox> box = ShowTimedMessageModeless(&main, QString(), message);
    EXPECT_EQ(box->Countdown(), 10);
    // This style lets the user close the box, whereas kStyleInformation ignored the close event in
    // the Escape test; the main window is asked to close just as when the countdown runs out.
    box->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull() && main.closeRequests == 1; }, 2000));
}

}  // namespace
}  // namespace kelt::ui
