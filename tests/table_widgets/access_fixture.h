/*
 * Builds a ready-to-play table for tests that drive the view by keys or read it through
 * accessibility. SetUp puts a CTableView over the two fakes into a shown window, seats five named
 * players and walks the model to the play phase, so a test body can act on view, chat and requests
 * at once.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "table/widgets/table_view.h"
#include "table_widgets/table_fakes.h"
#include "table_widgets/test_app.h"

namespace kelt::table::testing_access {

inline const char* const kNames[5] = {"青龙", "白虎", "朱雀", "玄武", "麒麟"};

inline TableViewServices NamedServices() {
    TableViewServices s;
    s.chairName = [](int chair) {
        // Chairs outside 0..4 get an empty name, which keeps the lookup inside the array.
        return chair >= 0 && chair < 5 ? std::string(kNames[chair]) : std::string();
    };
    s.chairDisplayName = s.chairName;
    s.openReplay = [] {};
    return s;
}

// A dealt table in the play phase, in a window with a chat input.
class TableAccessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        auto* layout = new QVBoxLayout(&window);
        view = new CTableView(requests, status, NamedServices());
        chat = new QLineEdit;
        layout->addWidget(view, 1);
        layout->addWidget(chat);
        view->SetDealStepMs(0);
        view->SetPausesEnabled(false);
        view->SetBoxAnswerer([](const QString&, const QString&) { return 2; });
        // The turn goes to chair 1 after an own play; the fake's default of 0 would name the own
        // chair again.
        requests.next = 1;
        window.resize(1024, 800);
        window.show();
        CTableModel& m = view->Model();
        m.SetIdentity(0, false);
        for (int chair = 0; chair < 5; ++chair) {
            m.FillSeat(chair, 100 + chair, kNames[chair]);
        }
        m.OnTableEntered(false);
        // Four 7s, three 9s, a pair of queens and two singles; chair 0 is the banker.
        status.SetDeal(0, 0, 30, {3, 16, 29, 42, 5, 18, 31, 8, 21, 0, 50});
        // The status block holds the deal before the model hears of its start, the order
        // CTableHost keeps as well.
        m.OnGameStart();
        m.OnAutoPlayAllowed();
        QApplication::processEvents();
    }

    // Declared before the window, so the window deletes its child view while both fakes still
    // exist.
    FakeTableRequests requests;
    FakeRoundStatus status;
    QWidget window;
    CTableView* view = nullptr;
    QLineEdit* chat = nullptr;
};

}  // namespace kelt::table::testing_access
