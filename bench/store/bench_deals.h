#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "server/user_record.h"
#include "server/user_store.h"

namespace kelt::server {

// The deals both benchmarks settle: three patterns of units over five users from firstUser.
inline std::vector<SeatOutcome> Outcomes(int deal, int firstUser = 100) {
    static constexpr int kUnits[][5] = {{4, -1, -1, -1, -1}, {-2, 2, -2, 2, 0}, {1, 1, -1, -1, 0}};
    std::vector<SeatOutcome> out;
    for (int c = 0; c < 5; ++c) {
        SeatOutcome o;
        o.user_id = firstUser + c;
        o.chair = c;
        o.units = kUnits[deal % 3][c];
        o.points = o.units * 2;
        o.silver = o.units * 50;
        o.outcome = o.units > 0 ? 1 : o.units < 0 ? -1 : 0;
        o.seconds = 90;
        out.push_back(o);
    }
    return out;
}

// A course of sixty moves and the dealt hands, about what a played deal records.
inline DealCourse Course() {
    DealCourse course;
    course.banker = 2;
    course.finishOrder = {2, 0, 4, 1, 3};
    for (size_t chair = 0; chair < course.hands.size(); ++chair) {
        for (int32_t card = 0; card < 11; ++card) {
            course.hands[chair].push_back(static_cast<int32_t>(chair) * 11 + card);
        }
    }
    for (int i = 0; i < 60; ++i) {
        course.moves.push_back(i % 4 == 3 ? "pass " + std::to_string(i % 5)
                                          : "play " + std::to_string(i % 5) + " 13,26");
    }
    return course;
}

// Deal `deal` of table 1, as the store settles it (the store draws its key).
inline DealSettlement BenchDeal(int deal, std::vector<SeatOutcome> outcomes,
                                const DealCourse& course) {
    DealSettlement d;
    d.table_no = 1;
    d.game_no = deal;
    d.outcomes = std::move(outcomes);
    d.course = course;
    return d;
}

// A deal key for the baselines, drawn as the store draws its own.
inline int64_t BenchDealKey() {
    static std::mt19937_64 random{std::random_device{}()};
    return static_cast<int64_t>(random() >> 1) | 1;
}

// Microseconds per deal over `deals` settlements from deal number `first`; ok turns false
// when one fails.
inline double TrialUs(const std::function<bool(int)>& settle, int first, int deals, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < deals; ++i) {
        ok &= settle(first + i);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           deals;
}

// The five users Outcomes(deal, firstUser) settles, rich enough never to run short.
inline bool AddBenchUsers(CUserStore& store, int firstUser) {
    bool ok = true;
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        u.user_id = firstUser + c;
        u.name = "player";
        u.points = 1000;
        u.silver = 100000;
        ok &= store.EnsureUser(u, nullptr);
    }
    return ok;
}

}  // namespace kelt::server
