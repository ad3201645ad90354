/*
 * Lets a test choose the answers beforehand and read afterwards what was asked. FakeTableRequests
 * replies at once from its plain fields and knows no card rules, so it accepts whatever playOk
 * says. FakeRoundStatus is a block of numbers reached by index, which SetDeal fills for one deal;
 * CTableHost uses one per chair.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "table/table_requests.h"

// Test doubles for the table model's outside world: requests that succeed and are recorded,
// and a plain round status block.
struct FakeTableRequests : kelt::table::ITableRequests {
    bool StartGame(std::string& errorText) override {
        ++starts;
        // The error text is written just on failure; the attempt is counted either way.
        if (!startOk)
            errorText = startError;
        return startOk;
    }
    kelt::protocol::PlayAnswer PlayCards(std::span<const std::int32_t> cards) override {
        // Copies the cards, since a span does not own them, and records the play even when playOk
        // refuses it.
        plays.emplace_back(cards.begin(), cards.end());
        kelt::protocol::PlayAnswer answer;
        answer.accepted = playOk;
        answer.nextChair = next;
        return answer;
    }
    bool Pass(int& nextChair, bool& nextLeads) override {
        ++passes;
        nextChair = next;
        nextLeads = false;
        return true;
    }
    bool PlayForChair(int) override { return true; }
    bool PassForChair(int) override { return true; }
    bool SetAutoPlay(bool) override { return true; }
    bool ShowBlackFive(bool show) override {
        blackFiveAnswers.push_back(show);
        return true;
    }
    bool AnswerExit(std::int32_t, int, std::int32_t, int agree) override {
        exitAnswers.push_back(agree);
        return true;
    }
    bool FetchTableStatus() override { return false; }
    void RestartClient() override { ++restarts; }

    bool startOk = true;
    std::string startError;
    bool playOk = true;
    // Stays as the test set it; the fake does not move the turn on by itself.
    int next = 0;
    int starts = 0;
    int passes = 0;
    int restarts = 0;
    std::vector<std::vector<std::int32_t>> plays;
    std::vector<bool> blackFiveAnswers;
    std::vector<int> exitAnswers;
};

struct FakeRoundStatus : kelt::table::IRoundStatus {
    std::int32_t Value(int index) const override {
        // An index out of range reads as 0, and writing to one is ignored.
        return index >= 0 && index < kValues ? values[index] : 0;
    }
    void SetValue(int index, std::int32_t value) override {
        if (index >= 0 && index < kValues)
            values[index] = value;
    }
    // A deal: banker and first receiver, turn time, and the own hand's codes.
    void SetDeal(int banker, int firstReceiver, int turnTime,
                 const std::vector<std::int32_t>& ownHand) {
        values[kBanker] = banker;
        values[kFirstReceiver] = firstReceiver;
        values[kTurnTime] = turnTime;
        values[kExitRequestsAllowed] = 2;
        for (int k = 0; k < 11; ++k) {
            // Fills all 11 places: a hand of 9 leaves the last two at -1, because 0 is a real card
            // code, and codes past the eleventh are dropped.
            values[kOwnHandFirst + k] = k < static_cast<int>(ownHand.size()) ? ownHand[k] : -1;
        }
    }
    std::array<std::int32_t, kValues> values{};
};
