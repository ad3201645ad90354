// The table at the window sizes players use, 1024x768 to 3840x2160 at window scales of 100 to
// 200 %, in both card sizes, in play, before a deal and at its end: nothing the table shows lies
// on anything else, and all of it lies inside the table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/table_look.h"
#include "table/widgets/card_images.h"
#include "table/widgets/table_geometry.h"
#include "table/widgets/table_painter.h"
#include "table/widgets/table_speech.h"
#include "table/widgets/table_view.h"
#include "table_widgets/table_fakes.h"
#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

struct Screen {
    int width, height;
};
constexpr Screen kScreens[] = {{1024, 768},  {1280, 1024}, {1366, 768},
                               {1920, 1080}, {2560, 1440}, {3840, 2160}};
constexpr double kWindowScales[] = {1.0, 1.25, 1.5, 2.0};

// The table pane's share of a maximised main window: the side pane takes about a quarter of
// the width, the title and frame a little height.
QSize PaneSize(Screen s, double windowScale) {
    const int w = static_cast<int>(s.width / windowScale);
    const int h = static_cast<int>(s.height / windowScale);
    return {w * 72 / 100, h - 28};
}

std::string Describe(const QRect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

struct Area {
    std::string name;
    QRect rect;
    int position = -1;  // the seat it belongs to, for the pairs that may meet
};

// The moments of a deal whose pictures crowd the table most. Play: a dealt table in the play
// phase with everything shown at once: the counter, a selection the rules refuse (raised cards
// and the reason beside the buttons), the auto-play notice and a long status line. Ready:
// before a deal, every seat's 准备 mark. End: the deal's end, the hands shown, the last
// trick still on the table, the result box open and the computer players' 准备 marks.
enum class Moment { Play, Ready, End };

class TableLayoutGrid : public testing::Test {
protected:
    void SetUp() override { Build(Moment::Play); }

    void Build(Moment moment) {
        TestApp();
        TableViewServices s;
        s.chairName = [](int chair) { return "电脑" + std::to_string(chair); };
        s.chairDisplayName = s.chairName;
        s.openReplay = [] {};
        view = std::make_unique<CTableView>(requests, status, s);
        view->SetDealStepMs(0);
        view->SetPausesEnabled(false);
        view->SetBoxAnswerer([](const QString&, const QString&) { return 2; });
        view->SetAsideSoundPlayer([](int) {});
        // The skin the game starts with, for its 准备 mark.
        view->SetSkinFolder(qEnvironmentVariable("KELT_BIN_DIR") + QStringLiteral("/skins/skin1"));
        view->resize(800, 600);
        view->show();
        CTableModel& m = view->Model();
        m.SetIdentity(0, false);
        for (int chair = 0; chair < 5; ++chair) {
            m.FillSeat(chair, 100 + chair, "电脑" + std::to_string(chair));
        }
        m.OnTableEntered(false);
        if (moment == Moment::Ready) {
            m.OnStart();  // the user's own 开始
            for (int chair = 1; chair < 5; ++chair) {
                m.OnPlayerReady(chair);
            }
            QApplication::processEvents();
            return;
        }
        status.SetDeal(0, 0, 30, {3, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
        m.OnGameStart();
        m.OnAutoPlayAllowed();
        if (moment == Moment::End) {
            // The last trick: a long run and a pair lie on the table as the deal ends.
            m.OnCardsPlayed({1, 2, false, 3, false, false, {1, 2, 3, 4, 5, 6, 7, 8}});
            m.OnCardsPlayed({2, 3, false, 5, false, false, {9, 22}});
            DealResult result;
            for (int chair = 0; chair < 5; ++chair) {
                result.remaining[chair] = EmptyCardList();
                const int left = chair == 1 ? 0 : 11 - 2 * chair;
                for (int k = 0; k < left; ++k) {
                    result.remaining[chair][k] = 13 * (k % 4) + chair + k / 4;
                }
            }
            result.firstOut = 1;
            // What the table shows while the result box is open is measured from inside it.
            view->SetBoxAnswerer([this, &m](const QString& kind, const QString&) {
                if (kind == QStringLiteral("result")) {
                    for (int chair = 1; chair < 5; ++chair) {
                        m.OnPlayerReady(chair);  // the computer players are quicker than the user
                    }
                    whileBoxOpen();
                }
                return 1;
            });
            m.OnGameResult(result);
            return;
        }
        m.OnLButtonDown(true, 5, 20);  // the lowest card and the highest: no play
        m.OnLButtonDown(true, 15 * 10 + 5, 20);
        view->OnTableEvent(TableEvent::Of(TableEventKind::AutoPlay).WithFlag(true).WithValue(1));
        QApplication::processEvents();
    }

    void Look(bool classic) {
        kelt::shell::TableLook look;
        look.cardCounter = 1;
        look.cardSize = classic ? kelt::shell::TableLook::kCardSizeClassic
                                : kelt::shell::TableLook::kCardSizeAuto;
        view->ApplyLook(look);
    }

    std::vector<Area> Areas() const {
        std::vector<Area> areas;
        const Layout l = view->CurrentLayout();
        for (int p = 0; p < 5; ++p) {
            const std::string n = std::to_string(p);
            areas.push_back({"plate" + n, view->WidgetArea(PlateRect(l, p)), p});
            int icon = 0;
            for (const QRect& r : CTablePainter::IconAreas(l, p)) {
                areas.push_back({"icon" + n + "." + std::to_string(icon++),
                                 view->WidgetArea(TableRectOf(r)), p});
            }
            // In play every seat's pile and clock may show at any moment; before and after a
            // deal only what lies on the table counts.
            const CCardTable& cards = view->Model().Cards();
            if (inPlay || cards.HandCount(p) > 0) {
                areas.push_back({"hand" + n, view->WidgetArea(HandRect(l, p)), p});
            }
            if (inPlay || !cards.PlayedCodes(p).empty()) {
                areas.push_back({"pile" + n, view->WidgetArea(PlayedRect(l, p)), p});
            }
            const TurnClock& clock = view->Model().Seats().Clock();
            if (inPlay || (clock.visible && clock.position == p)) {
                areas.push_back({"clock" + n, view->WidgetArea(ClockRect(l, p)), p});
            }
        }
        areas.push_back({"info", view->WidgetArea(InfoBoxRect(l))});
        areas.push_back({"counter", view->WidgetArea(TableRectOf(CTablePainter::CounterArea(l)))});
        areas.push_back({"status", view->Speech().geometry()});
        for (int p = 0; p < 5; ++p) {
            if (view->Model().Seats().Seat(p).readyMark) {
                areas.push_back({"ready" + std::to_string(p), view->ReadyMarkArea(p), p});
            }
        }
        if (withResultBox) {
            areas.push_back({"result", view->ResultBoxArea(5)});
        }
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && child != &view->Speech() && !child->isWindow()) {
                areas.push_back({child->objectName().toStdString(), child->geometry()});
            }
        }
        return areas;
    }

    static TableRect TableRectOf(const QRect& r) {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }

    // Where each card of a seat's hand or pile is drawn, in layout units; none may lie outside
    // the area the layout keeps for it.
    std::vector<std::string> CardsOutsideTheirAreas(bool classic) const {
        std::vector<std::string> faults;
        const Layout l = view->CurrentLayout();
        const CCardTable& cards = view->Model().Cards();
        for (int p = 0; p < 5; ++p) {
            const QRect hand = CTablePainter::ToQRect(HandRect(l, p));
            const QRect pile = CTablePainter::ToQRect(PlayedRect(l, p));
            const SlotRow& played = cards.Played(p);
            const int count = static_cast<int>(std::count_if(
                played.begin(), played.end(), [](const CardSlot& c) { return c.present; }));
            for (int k = 0; k < kHandSlots; ++k) {
                const CardSlot& h = cards.Hand(p)[k];
                if (h.present) {
                    const int id = CTablePainter::HandPictureId(h, p, h.faceUp);
                    const QRect r(hand.topLeft() + QPoint(h.x, h.y),
                                  images.Picture(id).deviceIndependentSize().toSize());
                    if (!hand.contains(r)) {
                        faults.push_back("hand" + std::to_string(p) + " card " + std::to_string(k) +
                                         " " + Describe(r));
                    }
                }
                const CardSlot& c = played[k];
                if (c.present) {
                    const int x =
                        !classic && p == 3 ? ReadablePlayedSlotOffset(p, k, count).x : c.x;
                    const QRect r(pile.topLeft() + QPoint(x, c.y), QSize(71, 96));
                    if (!pile.contains(r)) {
                        faults.push_back("pile" + std::to_string(p) + " card " + std::to_string(k) +
                                         " " + Describe(r));
                    }
                }
            }
        }
        return faults;
    }

    FakeTableRequests requests;
    FakeRoundStatus status;
    std::unique_ptr<CTableView> view;
    std::function<void()> whileBoxOpen = [] {};
    bool withResultBox = false;
    bool inPlay = true;
    CCardImages images{1.0};
};

bool Named(const Area& a, const char* prefix) {
    return a.name.rfind(prefix, 0) == 0;
}

// A seat's clock lies where its pile goes, and the play buttons where the own pile goes: the
// pile of the seat to move is always empty. A seat's two icons are never shown together but
// for the banker, whose auto-play icon moves aside.
bool MayMeetOneWay(const Area& a, const Area& b) {
    if (Named(a, "clock") && Named(b, "pile") && a.position == b.position) {
        return true;
    }
    if (Named(a, "pile4") && (b.name == "button1048" || b.name == "button1049" ||
                              b.name == "button1090" || b.name == "playReason")) {
        return true;
    }
    return false;
}
bool MayMeet(const Area& a, const Area& b) {
    return MayMeetOneWay(a, b) || MayMeetOneWay(b, a);
}

TEST_F(TableLayoutGrid, NothingOverlapsAtAnySize) {
    int sizes = 0;
    std::vector<std::string> faults;
    const auto check = [&](Moment moment) {
        withResultBox = moment == Moment::End;
        inPlay = moment == Moment::Play;
        const char* momentName = moment == Moment::Play    ? "play "
                                 : moment == Moment::Ready ? "ready "
                                                           : "end ";
        for (const bool classic : {false, true}) {
            for (const int spacing : {15, 20}) {
                Look(classic);
                view->Model().SetCardSpacing(spacing);
                for (const Screen& screen : kScreens) {
                    for (const double scale : kWindowScales) {
                        const QSize pane = PaneSize(screen, scale);
                        view->resize(pane);
                        QApplication::processEvents();
                        ++sizes;
                        const std::string where = momentName + std::to_string(screen.width) + "x" +
                                                  std::to_string(screen.height) + "@" +
                                                  std::to_string(static_cast<int>(scale * 100)) +
                                                  "% " + (classic ? "classic " : "auto ") +
                                                  std::to_string(spacing) + ": ";
                        const std::vector<Area> areas = Areas();
                        for (std::size_t i = 0; i < areas.size(); ++i) {
                            if (!view->rect().contains(areas[i].rect)) {
                                faults.push_back(where + areas[i].name + " " +
                                                 Describe(areas[i].rect) + " leaves the table");
                            }
                            for (std::size_t j = i + 1; j < areas.size(); ++j) {
                                if (areas[i].rect.intersects(areas[j].rect) &&
                                    !MayMeet(areas[i], areas[j])) {
                                    faults.push_back(where + areas[i].name + " " +
                                                     Describe(areas[i].rect) + " meets " +
                                                     areas[j].name + " " + Describe(areas[j].rect));
                                }
                            }
                        }
                        for (const std::string& f : CardsOutsideTheirAreas(classic)) {
                            faults.push_back(where + f + " leaves its area");
                        }
                    }
                }
            }
        }
    };
    check(Moment::Play);
    Build(Moment::Ready);
    ASSERT_FALSE(view->ReadyMarkArea(0).isEmpty()) << "the skin's 准备 mark is missing";
    check(Moment::Ready);
    whileBoxOpen = [&] { check(Moment::End); };
    Build(Moment::End);
    QApplication::processEvents();  // the result box
    EXPECT_EQ(sizes, 3 * 96);
    std::string all;
    for (const std::string& f : faults) {
        all += f + "\n";
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " overlaps:\n" << all;
}

// At the deal's end the result box sits among the hands shown, covering none of them.
TEST_F(TableLayoutGrid, ResultBoxLeavesTheShownHandsInView) {
    for (const bool classic : {false, true}) {
        Look(classic);
        for (const Screen& screen : kScreens) {
            for (const double scale : kWindowScales) {
                view->resize(PaneSize(screen, scale));
                QApplication::processEvents();
                const QRect box = view->ResultBoxArea(5);
                const Layout l = view->CurrentLayout();
                EXPECT_TRUE(view->rect().contains(box)) << screen.width << "@" << scale;
                for (int p = 0; p < 5; ++p) {
                    const QRect hand = view->WidgetArea(HandRect(l, p));
                    EXPECT_FALSE(box.intersects(hand))
                        << screen.width << "x" << screen.height << "@" << scale << " "
                        << (classic ? "classic" : "auto") << " hand " << p << " " << Describe(hand)
                        << " box " << Describe(box);
                }
            }
        }
    }
}

// Text on the table follows the table's size: the status line and the notices grow with it.
TEST_F(TableLayoutGrid, TextFollowsTheTableScale) {
    Look(false);
    view->resize(800, 600);
    QApplication::processEvents();
    const int small = view->Speech().font().pixelSize();
    view->resize(1600, 1200);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(view->TableScale(), 2.0);
    EXPECT_GE(view->Speech().font().pixelSize(), 2 * small - 1);
    EXPECT_GE(view->Control(kAutoPlayNoticeLabel)->font().pixelSize(), 2 * small - 1);
}

}  // namespace
}  // namespace kelt::table
