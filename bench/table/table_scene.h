#pragma once

#include <memory>
#include <vector>

#include "protocol/round_status.h"
#include "table/widgets/table_view.h"
#include "table_widgets/table_fakes.h"

// A table in the middle of a deal: five named seats, the own hand of 11 cards with two
// selected, piles on the table, the clock running. For the benchmark and for screenshots.
struct TableScene {
    FakeTableRequests requests;
    FakeRoundStatus status;
    kelt::protocol::CRoundStatus round;
    std::unique_ptr<kelt::table::CTableView> view;

    explicit TableScene(QSize size) {
        kelt::table::TableViewServices services;
        services.round = &round;
        services.chairName = [](int chair) {
            static const char* const kNames[5] = {"青龙", "白虎", "朱雀", "玄武", "麒麟"};
            return chair >= 0 && chair < 5 ? std::string(kNames[chair]) : std::string();
        };
        view = std::make_unique<kelt::table::CTableView>(requests, status, services);
        view->SetDealStepMs(0);
        view->SetPausesEnabled(false);
        view->resize(size);
        view->show();
        kelt::table::CTableModel& m = view->Model();
        m.SetIdentity(0, false);
        for (int chair = 0; chair < 5; ++chair) {
            m.FillSeat(chair, 100 + chair, services.chairName(chair));
        }
        m.OnTableEntered(false);
        // Own hand: spades 3, hearts A, K, Q, J, 10, clubs 9, 9, diamonds 7, 5, 2.
        status.SetDeal(0, 0, 30, {51, 36, 35, 34, 33, 32, 18, 5, 16, 1, 11});
        round.MutableValues()[2] = 10;  // base score
        round.MutableValues()[60] = 0;  // banker
        round.SetBannerVisible(true);
        m.OnGameStart();
        m.AnswerBlackFive(false);
    }

    // Chair 3 plays a pair, chair 4 a single, and the turn comes round to the own chair.
    void PlaySomeCards() {
        kelt::table::CTableModel& m = view->Model();
        kelt::table::CardsPlayedNotice a;
        a.chair = 3;
        a.nextChair = 4;
        a.cardsLeft = 8;
        a.cards = {2, 15};
        m.OnCardsPlayed(a);
        kelt::table::CardsPlayedNotice b;
        b.chair = 4;
        b.nextChair = 0;
        b.cardsLeft = 8;
        b.cards = {8, 21};
        m.OnCardsPlayed(b);
    }
};
