#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "rules/round.h"
#include "table/table_model.h"
#include "table_widgets/table_fakes.h"

// An in-process table: the server's round from the rules library, one table model per chair,
// requests answered by the round and its results sent to every model as the server's
// notifications would be. Chairs whose model belongs to a computer player are moved by the
// model's own auto-play step; the chair of the view under test is moved by the test.
class CTableHost {
public:
    struct Seat;

    // Requests of one chair, answered by the round.
    class Requests : public kelt::table::ITableRequests {
    public:
        Requests(CTableHost& host, int chair) : host_(host), chair_(chair) {}
        bool StartGame(std::string&) override { return true; }
        kelt::protocol::PlayAnswer PlayCards(std::span<const std::int32_t> cards) override {
            kelt::protocol::PlayAnswer answer;
            kelt::rules::TurnResult r;
            std::vector<kelt::rules::CardCode> codes(cards.begin(), cards.end());
            if (host_.round.Play(chair_, codes.data(), static_cast<int>(codes.size()), r) !=
                kelt::rules::RR_OK) {
                ++host_.refusals;
                return answer;
            }
            answer.accepted = true;
            answer.nextChair = r.nextChair;
            answer.nextLeads = r.nextLeads;
            host_.AfterTurn(r);
            return answer;
        }
        bool Pass(int& nextChair, bool& nextLeads) override {
            kelt::rules::TurnResult r;
            if (host_.round.Pass(chair_, r) != kelt::rules::RR_OK) {
                ++host_.refusals;
                return false;
            }
            nextChair = r.nextChair;
            nextLeads = r.nextLeads;
            host_.AfterTurn(r);
            return true;
        }
        bool PlayForChair(int) override { return true; }
        bool PassForChair(int) override { return true; }
        bool SetAutoPlay(bool) override { return true; }
        bool ShowBlackFive(bool show) override {
            host_.round.ShowBlackFive(chair_, show);
            host_.Later([this, show] { host_.AfterDecision(chair_, show); });
            return true;
        }
        bool AnswerExit(std::int32_t, int, std::int32_t, int) override { return true; }
        bool FetchTableStatus() override { return false; }
        void RestartClient() override {}

    private:
        CTableHost& host_;
        int chair_;
    };

    // A computer player's sink: answers the black-five question, ignores drawing and timers.
    class BotSink : public kelt::table::ITableEventSink {
    public:
        BotSink(CTableHost& host, int chair) : host_(host), chair_(chair) {}
        void OnTableEvent(const kelt::table::TableEvent& e) override {
            if (e.kind == kelt::table::TableEventKind::AskBlackFive) {
                host_.Later([this] { host_.Model(chair_)->AnswerBlackFive(false); });
            }
        }

    private:
        CTableHost& host_;
        int chair_;
    };

    CTableHost() {
        for (int chair = 0; chair < 5; ++chair) {
            requests[chair] = std::make_unique<Requests>(*this, chair);
        }
    }

    // Chairs 1..4 become computer players; chair 0 is `own`.
    void SeatBots() {
        for (int chair = 1; chair < 5; ++chair) {
            botSinks[chair] = std::make_unique<BotSink>(*this, chair);
            bots[chair] = std::make_unique<kelt::table::CTableModel>(
                *botSinks[chair], *requests[chair], status[chair]);
            bots[chair]->SetIdentity(chair, false);
        }
    }
    kelt::table::CTableModel* Model(int chair) { return chair == 0 ? own : bots[chair].get(); }

    // Deals with `seed`, banker chair 0, and tells every model that the deal started.
    void StartDeal(std::uint64_t seed) {
        round.Start(seed, 0);
        for (int chair = 0; chair < 5; ++chair) {
            const kelt::rules::Hand& hand = round.HandOf(chair);
            status[chair].SetDeal(0, 0, 30, std::vector<std::int32_t>(hand.begin(), hand.end()));
        }
        for (int chair = 0; chair < 5; ++chair) {
            Model(chair)->OnGameStart();
        }
    }

    void AfterDecision(int chair, bool shown) {
        if (round.InDecision()) {
            round.EndDecision();
        }
        for (int c = 0; c < 5; ++c) {
            if (shown) {
                Model(c)->OnBlackFiveShown(chair);
            } else {
                Model(c)->OnAutoPlayAllowed();
            }
        }
        Later([this] { MoveBots(); });
    }

    // The server's notification of a play or a pass, to everyone but the mover.
    void AfterTurn(const kelt::rules::TurnResult& r) {
        ++turns;
        for (int c = 0; c < 5; ++c) {
            if (c == r.chair) {
                continue;
            }
            if (r.passed) {
                Model(c)->OnPassed(r.chair, r.nextChair, r.nextLeads);
            } else {
                kelt::table::CardsPlayedNotice n;
                n.chair = r.chair;
                n.nextChair = r.nextChair;
                n.nextLeads = r.nextLeads;
                n.cardsLeft = r.cardsLeft;
                n.clearOthers = r.ledTrick;
                n.cards.assign(r.cards.begin(), r.cards.begin() + r.count);
                Model(c)->OnCardsPlayed(n);
            }
        }
        if (r.settlementFlags != 0) {
            Later([this] { SendResult(); });
        } else {
            Later([this] { MoveBots(); });
        }
    }

    void SendResult() {
        const kelt::rules::RoundResult& res = round.Result();
        kelt::table::DealResult d;
        d.flags = res.flags;
        d.firstOut = res.finishOrder[0];
        for (int c = 0; c < 5; ++c) {
            d.points[c] = res.units[c];
            std::copy(res.hands[c].begin(), res.hands[c].end(), d.remaining[c].begin());
        }
        resultSent = true;
        for (int c = 0; c < 5; ++c) {
            Model(c)->OnGameResult(d);
        }
    }

    // A computer player whose turn it is takes its auto-play step.
    void MoveBots() {
        const int chair = round.CurrentChair();
        if (!round.IsRunning() || round.InDecision() || chair <= 0) {
            return;
        }
        const int before = turns;
        bots[chair]->AutoPlayStep();
        if (turns == before) {
            // The bot found nothing it may do: pass or lead its weakest card as the server would.
            kelt::rules::TurnResult r;
            if (round.ActForTimeout(chair, r) == kelt::rules::RR_OK) {
                AfterTurnForced(r);  // the bot's own model learns of it as the others do
            }
        }
    }

    void AfterTurnForced(const kelt::rules::TurnResult& r) {
        ++forced;
        const int mover = r.chair;
        for (int c = 0; c < 5; ++c) {
            if (r.passed) {
                Model(c)->OnPassed(mover, r.nextChair, r.nextLeads);
            } else {
                kelt::table::CardsPlayedNotice n;
                n.chair = mover;
                n.nextChair = r.nextChair;
                n.nextLeads = r.nextLeads;
                n.cardsLeft = r.cardsLeft;
                n.clearOthers = r.ledTrick;
                n.cards.assign(r.cards.begin(), r.cards.begin() + r.count);
                Model(c)->OnCardsPlayed(n);
            }
        }
        ++turns;
        Later(r.settlementFlags != 0 ? std::function<void()>([this] { SendResult(); })
                                     : std::function<void()>([this] { MoveBots(); }));
    }

    // Runs `f` from the event loop, as a server's message would arrive; dropped with the host.
    void Later(std::function<void()> f) { QTimer::singleShot(0, &context, std::move(f)); }

    QObject context;
    kelt::rules::CRound round;
    std::array<FakeRoundStatus, 5> status;
    std::array<std::unique_ptr<Requests>, 5> requests;
    std::array<std::unique_ptr<BotSink>, 5> botSinks;
    std::array<std::unique_ptr<kelt::table::CTableModel>, 5> bots;
    kelt::table::CTableModel* own = nullptr;
    int turns = 0;
    int forced = 0;
    int refusals = 0;
    bool resultSent = false;
};
