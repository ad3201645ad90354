#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "rules/cards.h"
#include "table/play_rules.h"
#include "table/replay_trace.h"
#include "table/table_model.h"

namespace kelt::table::testing {

// Card by suit and rank name ("4".."10", "J", "Q", "K", "A", "2", "3").
inline std::int32_t C(int suit, const std::string& rank) {
    static const std::array<std::string, 13> kRanks = {"4", "5", "6", "7", "8", "9", "10",
                                                       "J", "Q", "K", "A", "2", "3"};
    // The position in the list plus one is the rank number: "4" gives 1 and "A", at index 10,
    // gives 11. The name must be one of the thirteen, since a miss is not reported.
    const auto it = std::find(kRanks.begin(), kRanks.end(), rank);
    return rules::MakeCard(suit, static_cast<int>(it - kRanks.begin()) + 1);
}

// A full hand without the black five.
inline std::vector<std::int32_t> ElevenCards() {
    return {C(0, "4"),  C(1, "4"), C(0, "6"), C(0, "7"), C(1, "8"), C(0, "9"),
            C(1, "10"), C(0, "J"), C(1, "Q"), C(0, "K"), C(1, "A")};
}

// Round status held in memory. The fixture writes `values` directly, while access through the
// interface checks the index: outside the array a read gives 0 and a write does nothing.
class ArrayStatus : public IRoundStatus {
public:
    ArrayStatus() {
        values.fill(0);
        // Card cells start at -1, the same filler Deal and Restore write behind the last card of a
        // shorter hand.
        for (int k = 0; k < 11; ++k) values[kOwnHandFirst + k] = -1;
        for (int k = 0; k < 11; ++k) values[kLastPlayFirst + k] = -1;
    }
    std::int32_t Value(int index) const override {
        return index >= 0 && index < kValues ? values[index] : 0;
    }
    void SetValue(int index, std::int32_t value) override {
        if (index >= 0 && index < kValues)
            values[index] = value;
    }
    std::array<std::int32_t, kValues> values{};
};

class FakeRequests : public ITableRequests {
public:
    bool StartGame(std::string& errorText) override {
        calls.push_back("start");
        if (!startOk)
            errorText = startError;
        return startOk;
    }
    protocol::PlayAnswer PlayCards(std::span<const std::int32_t> cards) override {
        // Logged before the answer is chosen, so a rejected play appears in `played` and `calls`
        // too.
        played.emplace_back(cards.begin(), cards.end());
        calls.push_back("play");
        protocol::PlayAnswer answer;
        // Rejections are used up first: with playRejects = 2 the first two plays come back with
        // rejectHand and the third is answered by playOk. A rejected answer keeps PlayAnswer's
        // defaults in its other fields.
        if (playRejects > 0) {
            --playRejects;
            answer.serverHand = rejectHand;
            return answer;
        }
        answer.accepted = playOk;
        answer.nextChair = next;
        answer.nextLeads = nextLeadsValue;
        return answer;
    }
    bool Pass(int& nextChair, bool& nextLeads) override {
        calls.push_back("pass");
        // Both outputs are written even when passOk is false.
        nextChair = next;
        nextLeads = nextLeadsValue;
        return passOk;
    }
    bool PlayForChair(int chair) override {
        // The chair is part of the logged text, so a check has to name it, as in "play-for 3".
        calls.push_back("play-for " + std::to_string(chair));
        return true;
    }
    bool PassForChair(int chair) override {
        calls.push_back("pass-for " + std::to_string(chair));
        return true;
    }
    bool SetAutoPlay(bool on) override {
        calls.push_back(on ? "auto-on" : "auto-off");
        return true;
    }
    bool ShowBlackFive(bool show) override {
        calls.push_back(show ? "show-five" : "hide-five");
        return true;
    }
    bool AnswerExit(std::int32_t, int, std::int32_t, int agree) override {
        calls.push_back("answer-exit " + std::to_string(agree));
        return true;
    }
    bool FetchTableStatus() override {
        calls.push_back("fetch");
        return fetchOk;
    }
    void RestartClient() override { calls.push_back("restart"); }
    bool ConnectionEnded() const override { return ended; }

    // Compares whole entries: "play" does not count "play-for 3".
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> calls;
    std::vector<std::vector<std::int32_t>> played;
    bool startOk = true;
    std::string startError;
    bool playOk = true;
    bool passOk = true;
    bool fetchOk = true;
    bool ended = false;  // the connection ended under the request
    int playRejects = 0;
    std::vector<std::int32_t> rejectHand;
    int next = 1;
    bool nextLeadsValue = false;
};

// A model of chair 0 in a deal whose banker is `banker`, with the own hand given.
class TableModelTest : public ::testing::Test {
protected:
    TableModelTest() : model(trace, requests, status) { model.SetIdentity(0, false); }

    void Deal(const std::vector<std::int32_t>& hand, int banker = 0) {
        status.values[IRoundStatus::kBanker] = banker;
        status.values[IRoundStatus::kFirstReceiver] = banker;
        status.values[IRoundStatus::kTurnTime] = 20;
        status.values[IRoundStatus::kStateFlags] = 1;
        // All eleven cells are rewritten, so a second deal in the same test keeps no card of the
        // first; cards past the eleventh are ignored.
        for (int k = 0; k < 11; ++k) {
            status.values[IRoundStatus::kOwnHandFirst + k] =
                k < static_cast<int>(hand.size()) ? hand[k] : -1;
        }
        model.OnGameStart();
    }
    void DealAndBeginPlay(const std::vector<std::int32_t>& hand, int banker = 0) {
        Deal(hand, banker);
        model.OnAutoPlayAllowed();
    }
    // A running deal rebuilt from the status: the own hand, the own turn (leading, or following
    // `lastPlay` made by `lastChair`), play phase begun.
    void Restore(const std::vector<std::int32_t>& hand,
                 const std::vector<std::int32_t>& lastPlay = {}, int lastChair = 4,
                 int banker = 1) {
        // A non-empty `lastPlay` sets the trick bit here and the follows flag below; the two must
        // agree for the deal to be consistent.
        status.values[IRoundStatus::kStateFlags] =
            lastPlay.empty() ? 1 : 1 | IRoundStatus::kTrickBit;
        status.values[IRoundStatus::kChairToMove] = 0;
        status.values[IRoundStatus::kTurnTime] = 20;
        status.values[IRoundStatus::kPlayerToMoveFollows] = lastPlay.empty() ? 0 : 1;
        status.values[IRoundStatus::kPlayPhaseBegun] = 1;
        status.values[IRoundStatus::kBanker] = banker;
        status.values[IRoundStatus::kLastPlayer] = lastChair;
        for (int k = 0; k < 11; ++k) {
            status.values[IRoundStatus::kOwnHandFirst + k] =
                k < static_cast<int>(hand.size()) ? hand[k] : -1;
            status.values[IRoundStatus::kLastPlayFirst + k] =
                k < static_cast<int>(lastPlay.size()) ? lastPlay[k] : -1;
        }
        // Only the own count follows from the hand; a hand of three gives 3, 8, 8, 8, 8.
        for (int chair = 0; chair < 5; ++chair) {
            status.values[IRoundStatus::kHandCountFirst + chair] =
                chair == 0 ? static_cast<int>(hand.size()) : 8;
        }
        model.RestoreTable();
    }
    // Another chair plays; the turn comes to `next` following.
    void OtherPlays(int chair, const std::vector<std::int32_t>& cards, int next = 0, int left = 5) {
        // The play reaches the model through the notice alone; the status array stays as it was.
        // `left` is not worked out from `cards`, so a test that depends on the count must pass it.
        CardsPlayedNotice notice;
        notice.chair = chair;
        notice.nextChair = next;
        notice.nextLeads = false;
        notice.cardsLeft = left;
        notice.cards = cards;
        model.OnCardsPlayed(notice);
    }
    bool Heard(int sound) const {
        // Searches all events the trace holds, so a sound from an earlier step of the test counts
        // as well.
        for (const TableEvent& e : trace.Events()) {
            if (e.kind == TableEventKind::PlaySound && e.id == sound)
                return true;
        }
        return false;
    }
    bool TimerStarted(int id, int ms) const {
        for (const TableEvent& e : trace.Events()) {
            // Both the timer's id and its exact duration must match; whether the timer was stopped
            // later is not looked at.
            if (e.kind == TableEventKind::StartTimer && e.id == id && e.value == ms)
                return true;
        }
        return false;
    }
    std::vector<std::int32_t> Sorted(std::vector<std::int32_t> v) const {
        std::sort(v.begin(), v.end());
        return v;
    }
    int SlotOf(std::int32_t code) const {
        const SlotRow& hand = model.Cards().Hand(kOwnPosition);
        // An absent slot never matches, even if its code is equal. The first match wins, and -1
        // means the card is not in the own hand.
        for (int k = 0; k < kHandSlots; ++k) {
            if (hand[k].present && hand[k].code == code)
                return k;
        }
        return -1;
    }

    // The model is built from the three members above it, so it must stay declared last: they are
    // then constructed before it and destroyed after it.
    CReplayTrace trace;
    FakeRequests requests;
    ArrayStatus status;
    CTableModel model;
};

}  // namespace kelt::table::testing
