#include "table/widgets/table_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <set>

#include "protocol/event_texts.h"
#include "shell/table_look.h"
#include "table/table_announcer.h"
#include "table/widgets/exit_request_dlg.h"
#include "table/widgets/game_settings_dlg.h"
#include "table/widgets/result_box.h"
#include "table/widgets/table_geometry.h"
#include "table/widgets/table_painter.h"
#include "table/widgets/table_speech.h"
#include "table_widgets/table_fakes.h"
#include "table_widgets/table_host.h"
#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

const char* const kNames[5] = {"青龙", "白虎", "朱雀", "玄武", "麒麟"};

TableViewServices NamedServices() {
    TableViewServices s;
    s.chairName = [](int chair) {
        return chair >= 0 && chair < 5 ? std::string(kNames[chair]) : std::string();
    };
    return s;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A dealt table seen from chair 0 (the banker), before the play phase.
class TableViewFixture : public testing::Test {
protected:
    void SetUp() override {
        TestApp();
        view = std::make_unique<CTableView>(requests, status, NamedServices());
        view->SetDealStepMs(0);
        view->SetPausesEnabled(false);
        view->SetBoxAnswerer([this](const QString& kind, const QString& text) {
            boxes.push_back(kind);
            boxTexts.push_back(text);
            return 2;
        });
        view->resize(1000, 760);  // within the classic table: no margin
        view->show();
        auto& m = view->Model();
        m.SetIdentity(0, false);
        for (int chair = 0; chair < 5; ++chair) {
            m.FillSeat(chair, 100 + chair, kNames[chair]);
        }
        m.OnTableEntered(false);
    }

    // 11 cards without the black five: four 7s, three 9s, a pair of queens and two singles.
    void Deal() {
        status.SetDeal(0, 0, 30, {3, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
        view->Model().OnGameStart();
        QApplication::processEvents();
    }

    // The point at the visible strip of own slot k.
    QPoint OwnCard(int slot) const {
        const TableRect hand = HandRect(view->CurrentLayout(), 4);
        const auto& s = view->Model().Cards().Hand(4)[slot];
        return {hand.left + s.x + 5, hand.top + s.y + 40};
    }
    bool Selected(int slot) const { return view->Model().Cards().Hand(4)[slot].selected; }

    FakeTableRequests requests;
    FakeRoundStatus status;
    std::unique_ptr<CTableView> view;
    std::vector<QString> boxes;
    std::vector<QString> boxTexts;
};

// The connection lost while the black-five question is open: the question closes at once
// (the lost-connection box must not land on top of it) and answers nothing for the dead table.
TEST_F(TableViewFixture, LostConnectionClosesAnOpenBlackFiveQuestion) {
    view->SetBoxAnswerer({});  // the real box
    QElapsedTimer open;
    bool lostWhileOpen = false;
    QTimer::singleShot(300, view.get(), [&] {
        lostWhileOpen = QApplication::activeModalWidget() != nullptr;
        open.start();
        view->Model().OnConnectionLost();
    });
    // A bound for the test itself: a question left open is closed after 5 s.
    QTimer::singleShot(5000, view.get(), [] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            w->close();
        }
    });
    status.SetDeal(0, 0, 30, {40, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
    view->Model().OnGameStart();
    QElapsedTimer waited;
    waited.start();
    while ((view->Model().DealRunning() || QApplication::activeModalWidget() != nullptr) &&
           waited.elapsed() < 6000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(lostWhileOpen) << "the question was open when the connection went";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_LT(open.elapsed(), 2000) << "the question stayed open";
    EXPECT_TRUE(requests.blackFiveAnswers.empty());
    EXPECT_FALSE(view->Model().PlayPhase());
}

// The score board follows the table: it is told of a restore (its scores are in the status)
// and of every deal start.
TEST_F(TableViewFixture, RestoreAndDealStartAreAnnouncedForTheScoreBoard) {
    QSignalSpy restored(view.get(), &CTableView::tableRestored);
    QSignalSpy dealt(view.get(), &CTableView::dealStarted);
    view->Model().RestoreTable();
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(dealt.count(), 0);
    Deal();
    EXPECT_EQ(dealt.count(), 1);
    EXPECT_EQ(restored.count(), 1);
}

TEST_F(TableViewFixture, SweepSelectsAndTakesBackCardByCard) {
    Deal();
    const QImage before = view->Picture().copy();
    // Press on slot 1 and sweep right over slots 2, 3 and 4.
    SendMouse(view.get(), QEvent::MouseButtonPress, OwnCard(1), Qt::LeftButton, Qt::LeftButton);
    for (int k = 2; k <= 4; ++k) {
        SendMouse(view.get(), QEvent::MouseMove, OwnCard(k), Qt::NoButton, Qt::LeftButton);
    }
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(Selected(k)) << k;
    }
    EXPECT_FALSE(Selected(0));
    EXPECT_FALSE(Selected(5));
    // The selected cards stand higher in the picture.
    EXPECT_NE(view->Picture(), before);

    // Sweeping back takes the cards back, the last entered first, down to the second card.
    const int lifted = HandRect(view->CurrentLayout(), 4).top;
    for (int k = 3; k >= 1; --k) {
        QPoint at = OwnCard(k);
        at.setY(lifted + 30);
        SendMouse(view.get(), QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    EXPECT_TRUE(Selected(1));
    EXPECT_FALSE(Selected(2));
    EXPECT_FALSE(Selected(3));
    EXPECT_FALSE(Selected(4));
    SendMouse(view.get(), QEvent::MouseButtonRelease, OwnCard(1), Qt::LeftButton, Qt::NoButton);

    // A right click beside the hand clears the selection.
    SendMouse(view.get(), QEvent::MouseButtonPress, QPoint(640, 480), Qt::RightButton,
              Qt::RightButton);
    EXPECT_FALSE(view->Model().Cards().AnySelected());
}

TEST_F(TableViewFixture, CursorShowsAHandOverOwnCardsOnly) {
    Deal();
    SendMouse(view.get(), QEvent::MouseMove, OwnCard(3), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    SendMouse(view.get(), QEvent::MouseMove, QPoint(600, 300), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TableViewFixture, PlatesTakeTheBankerColour) {
    int bankerColor = 255;  // pure red as a colour number
    view->Services().bankerColor = [&] { return bankerColor; };
    Deal();
    view->RedrawAll();
    const Layout l = view->CurrentLayout();
    const TableRect own = PlateRect(l, 4);
    const TableRect left = PlateRect(l, 0);
    // Inside the frame, clear of the centred name.
    EXPECT_EQ(view->Picture().pixelColor(own.left + 4, own.top + 4), QColor(255, 0, 0));
    EXPECT_EQ(view->Picture().pixelColor(left.left + 4, left.top + 30), QColor(0, 64, 0));
    bankerColor = 16512;
    view->RedrawAll();
    EXPECT_EQ(view->Picture().pixelColor(own.left + 4, own.top + 4), QColor(128, 64, 0));
}

TEST_F(TableViewFixture, DealShowsEveryCardDealtAndTheButtons) {
    Deal();
    const auto& cards = view->Model().Cards();
    int dealt = 0;
    for (int p = 0; p < 5; ++p) {
        dealt += cards.HandCount(p);
    }
    EXPECT_EQ(dealt, 52);
    EXPECT_TRUE(view->Control(kelt::table::kQuickSelectFirst)->isVisible());
    EXPECT_TRUE(view->Button(kelt::table::kPlayButton)->isVisible());  // the banker leads
    EXPECT_FALSE(view->Button(kelt::table::kPassButton)->isEnabled());
    EXPECT_TRUE(boxes.empty());  // no black five: no question
}

// The deal holds singles, a pair, a triple and a bomb; once the bomb and triple are played
// their buttons would pick nothing and are greyed.
TEST_F(TableViewFixture, QuickSelectButtonsThatWouldPickNothingAreGreyed) {
    Deal();
    view->Model().OnAutoPlayAllowed();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(view->Control(kelt::table::kQuickSelectFirst + i)->isEnabled()) << i;
    }
    requests.next = 1;
    view->Model().OnQuickSelect(QuickSelectKind::Bombs);
    view->Model().OnPlay();
    ASSERT_EQ(requests.plays.size(), 1u);
    EXPECT_EQ(requests.plays[0].size(), 4u);
    EXPECT_FALSE(view->Control(kelt::table::kQuickSelectFirst + 3)->isEnabled());
    EXPECT_TRUE(view->Control(kelt::table::kQuickSelectFirst + 2)->isEnabled());
    EXPECT_TRUE(view->Control(kelt::table::kQuickSelectFirst)->isEnabled());
}

TEST_F(TableViewFixture, PlateLabelsCountTheCardsHeld) {
    auto label = [&](int position) {
        return view->Model().Seats().Label(position, view->Model().Cards().HandCount(position));
    };
    EXPECT_EQ(label(4), "青龙");  // no cards yet: the name alone
    Deal();
    // Dealing starts at the banker (bottom) and goes on to the right: those two get 11.
    EXPECT_EQ(label(4), "青龙(11)");
    EXPECT_EQ(label(3), "麒麟(11)");
    EXPECT_EQ(label(0), "白虎(10)");
}

TEST_F(TableViewFixture, SpacingChangeSpreadsTheHandInFiveTicks) {
    Deal();
    QElapsedTimer t;
    t.start();
    view->ChangeCardSpacing(1);
    EXPECT_TRUE(view->SpacingAnimating());
    while (view->SpacingAnimating() && t.elapsed() < 3000) {
        QTest::qWait(20);
    }
    EXPECT_FALSE(view->SpacingAnimating());
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_EQ(view->CardSpacing(), 20);
    EXPECT_EQ(view->Model().Cards().Hand(4)[3].x, 60);
}

bool OnlyCloth(const QImage& picture, const TableRect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (picture.pixelColor(x, y) != QColor(0, 64, 0)) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(TableViewFixture, ClockLeavesTheSeatWhoseTurnEnded) {
    Deal();
    view->Model().OnAutoPlayAllowed();
    const TableRect ownClock = ClockRect(view->CurrentLayout(), 4);
    view->Model().OnTimer(kelt::table::kTurnClockTimer);  // a tick paints the clock
    ASSERT_FALSE(OnlyCloth(view->Picture(), ownClock));

    SendMouse(view.get(), QEvent::MouseButtonPress, OwnCard(10), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(view->Button(kelt::table::kPlayButton)->isEnabled());
    requests.next = 1;
    QTest::mouseClick(view->Button(kelt::table::kPlayButton), Qt::LeftButton);
    ASSERT_EQ(requests.plays.size(), 1u);
    EXPECT_TRUE(OnlyCloth(view->Picture(), ownClock));
    view->Model().OnTimer(kelt::table::kTurnClockTimer);
    EXPECT_FALSE(OnlyCloth(view->Picture(), ClockRect(view->CurrentLayout(), 0)));
}

// The seat to move has a lit plate, wherever the clock is; the own turn also calls once.
TEST_F(TableViewFixture, LitPlateAndTurnCallFollowTheClock) {
    std::vector<int> heard;
    view->SetAsideSoundPlayer([&](int id) { heard.push_back(id); });
    const auto litPixel = [&](int position) {
        const TableRect plate = PlateRect(view->CurrentLayout(), position);
        return view->Picture().pixelColor(plate.left + 1, plate.top + 1);
    };
    const QColor gold = CTablePainter::TurnColor();
    EXPECT_EQ(view->LitPlate(), -1);
    Deal();
    view->Model().OnAutoPlayAllowed();
    EXPECT_EQ(view->LitPlate(), 4) << "the banker leads";
    EXPECT_EQ(litPixel(4), gold);
    EXPECT_NE(litPixel(0), gold);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), kSoundOwnTurn), 1);

    SendMouse(view.get(), QEvent::MouseButtonPress, OwnCard(10), Qt::LeftButton, Qt::LeftButton);
    requests.next = 1;
    QTest::mouseClick(view->Button(kelt::table::kPlayButton), Qt::LeftButton);
    ASSERT_EQ(requests.plays.size(), 1u);
    const int next = view->Model().PositionOf(1);
    EXPECT_EQ(view->LitPlate(), next);
    EXPECT_EQ(view->Model().Seats().Clock().position, next);
    EXPECT_EQ(litPixel(next), gold);
    EXPECT_NE(litPixel(4), gold);
    // Others' turns make no call; the turn coming back does, unless auto-play is on.
    view->Model().OnPassed(1, 0, false);
    EXPECT_EQ(view->LitPlate(), 4);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), kSoundOwnTurn), 2);
    view->Model().OnAutoPlayOn();
    view->Model().OnPassed(0, 4, false);
    view->Model().OnPassed(4, 0, false);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), kSoundOwnTurn), 2);
}

// Two clocks run out: auto-play comes on by itself and the table says so in words, on the
// table and on the status line, until the player takes over again.
TEST_F(TableViewFixture, AutoPlayAfterTwoTimeoutsIsToldInWords) {
    status.values[IRoundStatus::kAutoPlayAfterTimeouts] = 1;
    Deal();
    view->Model().OnAutoPlayAllowed();
    QWidget* notice = view->Control(kelt::table::kAutoPlayNoticeLabel);
    ASSERT_NE(notice, nullptr);
    const auto runClockOut = [&] {
        for (int i = 0; i < 60 && view->Model().Seats().Clock().secondsLeft > 0; ++i) {
            view->Model().OnTimer(kelt::table::kTurnClockTimer);
        }
    };
    requests.next = 1;
    runClockOut();  // leading: the weakest card goes
    ASSERT_EQ(requests.plays.size(), 1u);
    EXPECT_FALSE(notice->isVisible());
    view->Model().OnPassed(4, 0, false);
    runClockOut();  // following: a pass
    ASSERT_TRUE(view->Model().AutoPlayOn());
    EXPECT_TRUE(notice->isVisible());
    const QString words = QString::fromUtf8(kAutoPlayByTimeoutsNotice);
    EXPECT_EQ(qobject_cast<QLabel*>(notice)->text(), words);
    EXPECT_TRUE(view->Speech().text().startsWith(words)) << view->Speech().text().toStdString();
    const QRect own = view->OwnCardArea(view->Model().Cards().FirstPresent(4));
    EXPECT_FALSE(notice->geometry().intersects(own));
    QTest::mouseClick(view->Button(kelt::table::kAutoPlayOffButton), Qt::LeftButton);
    EXPECT_FALSE(view->Model().AutoPlayOn());
    EXPECT_FALSE(notice->isVisible());
}

// Switching auto-play on by hand shows no notice.
TEST_F(TableViewFixture, AutoPlayByHandShowsNoNotice) {
    Deal();
    view->Model().OnAutoPlayAllowed();
    QTest::mouseClick(view->Button(kelt::table::kAutoPlayOnButton), Qt::LeftButton);
    ASSERT_TRUE(view->Model().AutoPlayOn());
    EXPECT_FALSE(view->Control(kelt::table::kAutoPlayNoticeLabel)->isVisible());
}

// A lost server is said across the middle of the table, clear of the hands, at every size.
TEST_F(TableViewFixture, ServerLostBannerCrossesTheTable) {
    Deal();
    const QString words = QString::fromUtf8(kelt::protocol::kWaitingForServerBanner);
    view->ShowBanner(words);
    ASSERT_TRUE(view->Banner()->isVisible());
    EXPECT_EQ(view->Banner()->text(), words);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->Banner())->text(QAccessible::Name),
              words);
    for (const QSize size : {QSize(1000, 760), QSize(560, 420), QSize(2400, 1500)}) {
        view->resize(size);
        QApplication::processEvents();
        const QRect banner = view->Banner()->geometry();
        EXPECT_TRUE(view->rect().contains(banner)) << size.width();
        const Layout l = view->CurrentLayout();
        for (int p = 0; p < 5; ++p) {
            EXPECT_FALSE(banner.intersects(view->WidgetArea(HandRect(l, p))))
                << size.width() << " hand " << p;
        }
    }
    view->ShowBanner(QString());
    EXPECT_FALSE(view->Banner()->isVisible());
}

// A play flies to its pile and a pass fades in, each within 250 ms, while the request has
// gone at once and the table has moved on; with 减少动画 nothing moves.
TEST_F(TableViewFixture, PlaysFlyAndPassesFadeWithoutHoldingTheTable) {
    kelt::shell::TableLook look;
    look.cardSize = kelt::shell::TableLook::kCardSizeClassic;
    view->ApplyLook(look);
    ASSERT_TRUE(view->Motion().Enabled());
    Deal();
    view->Model().OnAutoPlayAllowed();
    const Layout l = view->CurrentLayout();
    const TableRect pile = PlayedRect(l, 4);
    SendMouse(view.get(), QEvent::MouseButtonPress, OwnCard(10), Qt::LeftButton, Qt::LeftButton);
    requests.next = 1;
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(view->Button(kelt::table::kPlayButton), Qt::LeftButton);
    ASSERT_EQ(requests.plays.size(), 1u) << "the request is not held up";
    const SlotRow& pileSlots = view->Model().Cards().Played(4);
    const auto found = std::find_if(pileSlots.begin(), pileSlots.end(),
                                    [](const CardSlot& c) { return c.present; });
    ASSERT_NE(found, pileSlots.end());
    const CardSlot& played = *found;
    const QPoint firstCard(pile.left + played.x + 4, pile.top + played.y + 4);
    EXPECT_EQ(view->Model().Seats().Clock().position, view->Model().PositionOf(1));
    EXPECT_EQ(view->Motion().FlyingPile(), 4);
    EXPECT_EQ(view->Picture().pixelColor(firstCard), QColor(0, 64, 0)) << "still in flight";
    while (view->Motion().Running() && t.elapsed() < 2000) {
        QTest::qWait(10);
    }
    EXPECT_LE(t.elapsed(), 400);
    EXPECT_NE(view->Picture().pixelColor(firstCard), QColor(0, 64, 0)) << "landed";

    const int passer = view->Model().PositionOf(1);
    view->Model().OnPassed(1, 2, false);
    EXPECT_EQ(view->Motion().FadingPass(), passer);
    const QRect mark = CTablePainter::PassMarkArea(l, passer);
    EXPECT_EQ(view->Picture().pixelColor(mark.center()), QColor(0, 64, 0)) << "fading in";
    t.restart();
    while (view->Motion().Running() && t.elapsed() < 2000) {
        QTest::qWait(10);
    }
    EXPECT_LE(t.elapsed(), 400);
    EXPECT_NE(view->Picture().pixelColor(mark.center()), QColor(0, 64, 0)) << "shown";

    look.reduceMotion = 1;
    view->ApplyLook(look);
    EXPECT_FALSE(view->Motion().Enabled());
    view->Model().OnPassed(2, 3, false);
    EXPECT_FALSE(view->Motion().Running());
    const QRect still = CTablePainter::PassMarkArea(l, view->Model().PositionOf(2));
    EXPECT_NE(view->Picture().pixelColor(still.center()), QColor(0, 64, 0)) << "at once";
}

// Each dealt card flies from the deck to its seat within its own deal step: the 52 steps keep
// their time, the slot the card goes to shows nothing until it lands, and nothing is left in
// flight when the deal is laid out; with 减少动画 no card flies.
TEST_F(TableViewFixture, DealtCardsFlyWithinTheirStep) {
    constexpr int kStepMs = 20;
    view->SetDealStepMs(kStepMs);
    view->SetPausesEnabled(true);
    const auto deal = [&](std::set<std::pair<int, int>>& flown, int& ownHidden) {
        ownHidden = 0;
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const int position = view->Motion().DealtPosition();
            if (position < 0) {
                return;
            }
            const int slot = view->Motion().DealtSlot();
            flown.insert({position, slot});
            if (position == kOwnPosition) {
                // The strip of the newest own card that no other card covers.
                const TableRect hand = HandRect(view->CurrentLayout(), kOwnPosition);
                const CardSlot& c = view->Model().Cards().Hand(kOwnPosition)[slot];
                ownHidden += view->Picture().pixelColor(hand.left + c.x + 68,
                                                        hand.top + c.y + 48) == QColor(0, 64, 0);
            }
        });
        sampler.start(3);
        QElapsedTimer t;
        t.start();
        Deal();
        const qint64 took = t.elapsed();
        EXPECT_FALSE(view->Motion().Running()) << "every card has landed";
        return took;
    };
    std::set<std::pair<int, int>> flown;
    int ownHidden = 0;
    const qint64 took = deal(flown, ownHidden);
    EXPECT_GE(took, 52 * kStepMs) << "the steps keep their time";
    EXPECT_LT(took, 52 * kStepMs + 1500) << "and the flights add none";
    EXPECT_GE(flown.size(), 26u) << "most cards were seen in flight";
    std::set<int> seats;
    for (const auto& [position, slot] : flown) {
        seats.insert(position);
    }
    EXPECT_EQ(seats.size(), 5u);
    EXPECT_GT(ownHidden, 0) << "an own card's slot stays empty until the card lands";
    const SlotRow& own = view->Model().Cards().Hand(kOwnPosition);
    EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](const CardSlot& c) { return c.present; }));

    kelt::shell::TableLook look;
    look.reduceMotion = 1;
    view->ApplyLook(look);
    flown.clear();
    deal(flown, ownHidden);
    EXPECT_TRUE(flown.empty()) << "减少动画: the cards appear in their slots";
}

// Selected cards are tinted as well as raised.
TEST_F(TableViewFixture, SelectedCardsAreTinted) {
    Deal();
    const auto strip = [&](int slot) {
        const TableRect hand = HandRect(view->CurrentLayout(), 4);
        const auto& s = view->Model().Cards().Hand(4)[slot];
        return view->Picture().pixelColor(hand.left + s.x + 3, hand.top + s.y + 50);
    };
    const QColor before = strip(3);
    SendMouse(view.get(), QEvent::MouseButtonPress, OwnCard(3), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(Selected(3));
    const QColor after = strip(3);
    EXPECT_GT(after.blue() - after.red(), before.blue() - before.red() + 20)
        << before.name().toStdString() << " " << after.name().toStdString();
}

// The result box slides down to its place unless motion is off.
TEST(TableResultBox, SlidesInUnlessMotionIsOff) {
    TestApp();
    ResultSummary summary;
    summary.outcome = "庄家一方获胜";
    CResultBox box(summary, QColor(0, 64, 0), QPixmap());
    box.show();
    const QPoint target(200, 150);
    box.SlideIn(target, true);
    EXPECT_NE(box.pos(), target);
    QTest::qWait(350);
    EXPECT_EQ(box.pos(), target);
    box.SlideIn(QPoint(260, 180), false);
    EXPECT_EQ(box.pos(), QPoint(260, 180));
}

TEST_F(TableViewFixture, ExitVoteConfirmsReceiptThenSendsTheAnswer) {
    QString shown;
    view->SetBoxAnswerer([&](const QString& kind, const QString& text) {
        shown = text;
        return kind == QStringLiteral("exit_vote") ? 1 : 2;
    });
    Deal();
    view->Model().OnAskExit(101, 1, 7, "家里有事");
    QApplication::processEvents();
    EXPECT_EQ(requests.exitAnswers, (std::vector<int>{2, 1}));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("[白虎]请求退出,是否同意?\n\n家里有事")))
        << shown.toStdString();
}

// In the exit-vote pop-up the requester's free-text reason is text, whatever tags it holds.
TEST_F(TableViewFixture, ExitVotePopupShowsTheReasonAsPlainText) {
    view->SetBoxAnswerer({});
    Deal();
    view->Model().OnAskExit(101, 1, 7, "<img src=x width=800 height=600><b>why</b>");
    QApplication::processEvents();
    bool found = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("<b>why</b>"))) {
                found = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_LT(label->sizeHint().width(), 500);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(TableViewFixture, ReadyMarkComesWithThePlate) {
    QTemporaryDir skin;
    ASSERT_TRUE(skin.isValid());
    QImage mark(16, 16, QImage::Format_RGB32);
    mark.fill(QColor(250, 10, 10));
    ASSERT_TRUE(mark.save(skin.filePath(QStringLiteral("ready.BMP")), "BMP"));
    view->SetSkinFolder(skin.path());
    const TableRect clock = ClockRect(view->CurrentLayout(), 1);
    const QPoint at(clock.left - 20 + 8, clock.top + 8);
    EXPECT_NE(view->Picture().pixelColor(at), QColor(250, 10, 10));
    view->Model().OnPlayerReady(1);  // chair 1 sits at position 0; chair 2 at position 1
    view->Model().OnPlayerReady(2);
    EXPECT_EQ(view->Picture().pixelColor(at), QColor(250, 10, 10));
}

TEST_F(TableViewFixture, ReadyNoticeWhileTheResultBoxIsOpenKeepsItsMark) {
    QTemporaryDir skin;
    ASSERT_TRUE(skin.isValid());
    QImage mark(16, 16, QImage::Format_RGB32);
    mark.fill(QColor(250, 10, 10));
    ASSERT_TRUE(mark.save(skin.filePath(QStringLiteral("ready.BMP")), "BMP"));
    view->SetSkinFolder(skin.path());
    const TableRect clock = ClockRect(view->CurrentLayout(), 1);
    const QPoint at(clock.left - 20 + 8, clock.top + 8);
    view->SetBoxAnswerer([this](const QString& kind, const QString&) {
        if (kind == QStringLiteral("result")) {
            view->Model().OnPlayerReady(2);  // a computer player is quicker than the user
        }
        return 1;
    });
    Deal();
    kelt::table::DealResult result;
    for (auto& hand : result.remaining) {
        hand = kelt::table::EmptyCardList();
    }
    view->Model().OnGameResult(result);
    QApplication::processEvents();
    ASSERT_TRUE(view->Model().Controls().startShown);  // the box has closed
    EXPECT_TRUE(view->Model().Seats().Seat(1).ready);
    EXPECT_EQ(view->Picture().pixelColor(at), QColor(250, 10, 10));
}

// A watcher's next deal starts while the last one's result box counts down: the box goes at
// once instead of lying over the new deal's first plays.
TEST_F(TableViewFixture, NextDealClosesAWatchersResultBox) {
    view->SetBoxAnswerer({});  // the real box
    view->Model().SetIdentity(0, true);
    view->Model().OnTableEntered(false);
    Deal();
    bool openWhenDealt = false;
    QElapsedTimer closed;
    QTimer::singleShot(300, view.get(), [&] {
        openWhenDealt = QApplication::activeModalWidget() != nullptr;
        closed.start();
        Deal();
    });
    kelt::table::DealResult result;
    for (auto& hand : result.remaining) {
        hand = kelt::table::EmptyCardList();
    }
    view->Model().OnGameResult(result);
    QElapsedTimer waited;  // the box closes itself after its 10 s countdown
    waited.start();
    while ((!closed.isValid() || QApplication::activeModalWidget() != nullptr) &&
           waited.elapsed() < 12000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(openWhenDealt) << "the box was open as the deal started";
    EXPECT_LT(closed.elapsed(), 1000) << "the box stayed over the new deal";
    EXPECT_TRUE(view->Model().DealRunning());
}

// The darkest pixel of a picture: the text on a light button.
int DarkestLightness(const QImage& image) {
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        }
    }
    return darkest;
}

TEST_F(TableViewFixture, DisabledPlayButtonStillLooksDisabledUnderASkinPalette) {
    // A skin colours the button text of every state alike.
    const QPalette before = QApplication::palette();
    QPalette skin = before;
    skin.setColor(QPalette::All, QPalette::ButtonText, QColor(20, 40, 10));
    QApplication::setPalette(skin);
    Deal();  // the banker leads with nothing selected yet
    QPushButton* play = view->Button(kelt::table::kPlayButton);
    ASSERT_TRUE(play->isVisible());
    ASSERT_FALSE(play->isEnabled());
    const QImage disabled = play->grab().toImage();
    play->setEnabled(true);
    const QImage enabled = play->grab().toImage();
    QApplication::setPalette(before);
    // Greyed text: the disabled button's darkest pixels are clearly lighter.
    EXPECT_GT(DarkestLightness(disabled), DarkestLightness(enabled) + 40);
}

// The buttons' text grows with a large table and goes back with it: a window made small
// again kept the play buttons' large text in their small boxes, and 托管 never grew.
TEST_F(TableViewFixture, ButtonTextFollowsTheTableSizeBothWays) {
    view->SetCardSizeMode(CardSizeMode::Auto);
    view->resize(1280, 960);
    Deal();
    QPushButton* play = view->Button(kelt::table::kPlayButton);
    QPushButton* autoPlay = view->Button(kelt::table::kAutoPlayOnButton);
    const int largePlay = play->font().pixelSize();
    const QFontInfo largeAuto(autoPlay->font());
    view->resize(800, 600);
    EXPECT_EQ(play->font().pixelSize(), 16);
    EXPECT_EQ(QFontInfo(autoPlay->font()).pixelSize(), QFontInfo(view->font()).pixelSize());
    EXPECT_GT(largePlay, 16);
    EXPECT_GT(largeAuto.pixelSize(), QFontInfo(view->font()).pixelSize());
    view->resize(1280, 960);
    EXPECT_EQ(play->font().pixelSize(), largePlay);
    EXPECT_EQ(QFontInfo(autoPlay->font()).pixelSize(), largeAuto.pixelSize());
}

// A revealed right-hand seat on the readable table: the strip left showing of each card is its
// top, where its index stands the right way up, not its bottom.
TEST_F(TableViewFixture, RevealedRightHandShowsTheTopOfEveryCard) {
    view->SetCardSizeMode(CardSizeMode::Auto);
    view->resize(800, 600);  // Auto at its smallest: layout and widget pixels are the same
    Deal();
    ASSERT_EQ(view->TableScale(), 1.0);
    std::vector<std::int32_t> codes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto compose = [&] {
        view->Model().ComposedCards().SetHandCodes(3, codes);
        view->Model().ComposedCards().SetHandFaceUp(3, true);
        QImage image(view->size(), QImage::Format_RGB32);
        view->ComposeInto(image, QRect(QPoint(0, 0), view->size()));
        return image;
    };
    const QImage before = compose();
    codes[5] = 44;  // another rank and suit in slot 5, which lies below slot 6
    const QImage after = compose();
    const TableRect hand = HandRect(view->CurrentLayout(), 3);
    const CardSlot& slot = view->Model().Cards().Hand(3)[5];
    const QRect strip(hand.left + slot.x, hand.top + slot.y, 68, 12);
    EXPECT_NE(before.copy(strip), after.copy(strip));
}

TEST_F(TableViewFixture, FailedReadyRequestShowsTheRequestsTextAndCloses) {
    int closes = 0;
    view->Services().closeMainWindow = [&closes] { ++closes; };
    requests.startOk = false;
    requests.startError = "您的银子不够，不能开始游戏。";
    view->Model().OnStart();
    QApplication::processEvents();
    ASSERT_EQ(boxes, (std::vector<QString>{QStringLiteral("start_failed")}));
    EXPECT_EQ(boxTexts[0], QStringLiteral("您的银子不够，不能开始游戏。"));
    EXPECT_EQ(closes, 1);
}

// The box takes 30 Chinese characters (60 GBK bytes), as its text says, and the other players
// see every one of them.
TEST_F(TableViewFixture, ExitReasonOfThirtyCharactersIsTypedSentAndShownWhole) {
    QString thirty;
    for (int i = 0; i < 30; ++i) thirty += QStringLiteral("走");
    std::vector<std::string> sent;
    CExitRequestDlg dlg(2, [&](const std::string& reason) {
        sent.push_back(reason);
        return true;
    });
    struct Case {
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {thirty + QStringLiteral("多余"), thirty},
        {QString(70, QLatin1Char('a')), QString(60, QLatin1Char('a'))},
        {QStringLiteral("a") + thirty, QStringLiteral("a") + thirty.left(29)},
    };
    for (const Case& c : cases) {
        dlg.ReasonBox()->setText(c.typed);
        EXPECT_EQ(dlg.ReasonBox()->text(), c.kept) << c.typed.toStdString();
    }
    dlg.ReasonBox()->setText(thirty);
    dlg.RequestButton()->click();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(QString::fromStdString(sent[0]), thirty);

    QString shown;
    view->SetBoxAnswerer([&](const QString&, const QString& text) {
        shown = text;
        return 2;
    });
    Deal();
    view->Model().OnAskExit(101, 1, 7, sent[0]);
    QApplication::processEvents();
    EXPECT_TRUE(shown.contains(thirty)) << shown.toStdString();
}

TEST(TableViewExitDialog, CounterLimitsRequests) {
    TestApp();
    std::vector<std::string> sent;
    auto ask = [&](const std::string& reason) {
        sent.push_back(reason);
        return false;  // a failed request still counts
    };
    {
        CExitRequestDlg dlg(2, ask);
        EXPECT_EQ(dlg.RequestButton()->text(), QStringLiteral("请求退出(2)"));
        ASSERT_TRUE(dlg.RequestButton()->isEnabled());
        dlg.ReasonBox()->setText(QStringLiteral("有事先走"));
        dlg.RequestButton()->click();
        EXPECT_EQ(dlg.result(), CExitRequestDlg::kRequested);
        EXPECT_EQ(dlg.RequestsLeft(), 1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "有事先走");
    }
    {
        CExitRequestDlg dlg(0, ask);
        EXPECT_EQ(dlg.RequestButton()->text(), QStringLiteral("请求退出(0)"));
        EXPECT_FALSE(dlg.RequestButton()->isEnabled());
        dlg.ForceButton()->click();
        EXPECT_EQ(dlg.result(), CExitRequestDlg::kForce);
        EXPECT_EQ(sent.size(), 1u);
    }
}

// The window scale sits beside the card size: offered in steps of 25 %, a value written by
// hand kept, the choice returned with the look.
TEST(TableViewSettingsDialog, WindowScaleIsChosenBesideTheCardSize) {
    TestApp();
    kelt::shell::GameSettings settings;
    CGameSettingsDlg dlg(settings, [](int) {});
    auto* scale = dlg.findChild<QComboBox*>(QStringLiteral("uiScale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->count(), 5);
    EXPECT_EQ(scale->currentData().toInt(), 100);
    kelt::shell::TableLook look;
    look.uiScale = 130;
    dlg.SetLook(look);
    EXPECT_EQ(scale->currentText(), QStringLiteral("130%"));
    scale->setCurrentIndex(scale->findData(175));
    auto* still = dlg.findChild<QCheckBox*>(QStringLiteral("reduceMotion"));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->text(), QStringLiteral("减少动画"));
    EXPECT_FALSE(still->isChecked());
    still->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.Look().uiScale, 175);
    EXPECT_EQ(dlg.Look().reduceMotion, 1);
    // Every control of the dialog has a name a screen reader can say.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (w->focusPolicy() != Qt::NoFocus && !w->isHidden()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        }
    }
}

TEST(TableViewSettingsDialog, CancelPutsThePreviewedColourBack) {
    TestApp();
    kelt::shell::GameSettings settings;
    std::vector<int> previews;
    CGameSettingsDlg dlg(settings, [&](int c) { previews.push_back(c); });
    EXPECT_FALSE(dlg.RestoreButton()->isEnabled());  // the default colour
    dlg.ChooseColor(255);
    EXPECT_TRUE(dlg.RestoreButton()->isEnabled());
    dlg.reject();
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0], 255);
    EXPECT_EQ(previews[1], kelt::shell::GameSettings::kDefaultBankerColor);
    EXPECT_EQ(dlg.Settings().bankerColor, kelt::shell::GameSettings::kDefaultBankerColor);
}

// A whole deal against four computer players: the test plays its own chair with the mouse and
// the buttons, and the deal ends with the result box.
class TableViewWholeDeal : public testing::TestWithParam<std::uint64_t> {};

TEST_P(TableViewWholeDeal, PlayedWithTheMouseToTheResult) {
    TestApp();
    CTableHost host;
    host.SeatBots();
    CTableView view(*host.requests[0], host.status[0], NamedServices());
    host.own = &view.Model();
    std::vector<QString> boxes;
    QString resultText;
    view.SetBoxAnswerer([&](const QString& kind, const QString& text) {
        boxes.push_back(kind);
        if (kind == QStringLiteral("result")) {
            resultText = text;
            return 1;
        }
        return 2;  // the black five stays hidden
    });
    view.SetDealStepMs(0);
    view.SetPausesEnabled(false);
    view.resize(1024, 768);
    view.show();
    view.Model().SetIdentity(0, false);
    for (int chair = 0; chair < 5; ++chair) {
        view.Model().FillSeat(chair, 100 + chair, kNames[chair]);
        if (chair > 0) {
            host.bots[chair]->FillSeat(chair, 100 + chair, kNames[chair]);
        }
    }
    view.Model().OnTableEntered(false);
    bool closed = false;
    QObject::connect(&view, &CTableView::resultShown, [&] { closed = true; });
    host.StartDeal(GetParam());
    const kelt::rules::Hand dealt = host.round.HandOf(0);
    const bool holdsBlackFive = std::find(dealt.begin(), dealt.end(), 40) != dealt.end();

    QElapsedTimer t;
    t.start();
    int ownTurns = 0;
    while (!closed && t.elapsed() < 60000) {
        QTest::qWait(5);
        kelt::table::CTableModel& m = view.Model();
        if (host.round.CurrentChair() != 0 || !host.round.IsRunning() || host.round.InDecision() ||
            !m.PlayPhase() || !view.Button(kelt::table::kPlayButton)->isVisible()) {
            continue;
        }
        ++ownTurns;
        // Choose as a player would, then do it with the mouse: clear, click each card, play.
        std::vector<std::int32_t> codes;
        const bool found = m.Leading() || m.FindBeatingPlay(codes);
        if (m.Leading()) {
            codes = {m.Cards().Hand(4)[m.Cards().LastPresent(4)].code};
        }
        m.ClearSelection();
        if (!found) {
            QTest::mouseClick(view.Button(kelt::table::kPassButton), Qt::LeftButton);
            continue;
        }
        const TableRect hand = HandRect(view.CurrentLayout(), 4);
        for (int k = 0; k < 11; ++k) {
            const auto& slot = m.Cards().Hand(4)[k];
            if (slot.present && std::find(codes.begin(), codes.end(), slot.code) != codes.end()) {
                const QPoint at(hand.left + slot.x + 5, hand.top + slot.y + 40);
                SendMouse(&view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                SendMouse(&view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            }
        }
        ASSERT_TRUE(view.Button(kelt::table::kPlayButton)->isEnabled());
        QTest::mouseClick(view.Button(kelt::table::kPlayButton), Qt::LeftButton);
    }
    ASSERT_TRUE(closed) << "turns " << host.turns << " own " << ownTurns;
    // The question comes exactly when the own hand holds the black five.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), QStringLiteral("black_five")),
              holdsBlackFive ? 1 : 0);
    EXPECT_TRUE(host.round.IsOver());
    EXPECT_GT(ownTurns, 0);
    EXPECT_EQ(host.refusals, 0);
    EXPECT_TRUE(resultText.contains(QStringLiteral("上游！"))) << resultText.toStdString();
    for (const char* name : kNames) {
        EXPECT_TRUE(resultText.contains(QString::fromUtf8(name))) << name;
    }
    // After the box the table waits for the next deal: empty hands, the full deck.
    EXPECT_EQ(view.Model().Cards().HandCount(4), 0);
    EXPECT_TRUE(view.Model().Cards().Deck()[0].present);
}

// Different deals put the black five in different hands; in deals 8 and 16 it is the own.
INSTANTIATE_TEST_SUITE_P(Seeds, TableViewWholeDeal, testing::Values(7u, 8u, 16u, 23u));

}  // namespace
}  // namespace kelt::table
