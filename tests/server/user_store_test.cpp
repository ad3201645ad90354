#include "server/user_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "server/levels.h"

namespace kelt::server {
namespace {

class UserStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelt-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "users.db").string();
        std::string error;
        ASSERT_TRUE(store_.Open(path_, &error)) << error;
        for (int i = 0; i < 5; ++i) {
            UserRecord u;
            u.user_id = 100 + i;
            u.name = "玩家" + std::to_string(i);
            u.points = 100;
            u.silver = 1000;
            ASSERT_TRUE(store_.EnsureUser(u, nullptr));
        }
    }
    void TearDown() override {
        store_.Close();
        std::filesystem::remove_all(dir_);
    }

    static std::vector<SeatOutcome> Deal(const std::array<int, 5>& units) {
        std::vector<SeatOutcome> out;
        for (int c = 0; c < 5; ++c) {
            SeatOutcome o;
            o.user_id = 100 + c;
            o.chair = c;
            o.units = units[static_cast<size_t>(c)];
            o.points = units[static_cast<size_t>(c)] * 2;
            o.silver = units[static_cast<size_t>(c)] * 50;
            o.outcome = units[static_cast<size_t>(c)] > 0   ? 1
                        : units[static_cast<size_t>(c)] < 0 ? -1
                                                            : 0;
            o.seconds = 60;
            out.push_back(o);
        }
        return out;
    }

    std::filesystem::path dir_;
    std::string path_;
    CUserStore store_;
};

TEST_F(UserStoreTest, EnsureUserKeepsExistingStanding) {
    UserRecord again;
    again.user_id = 100;
    again.name = "other";
    again.points = 5;
    UserRecord stored;
    ASSERT_TRUE(store_.EnsureUser(again, &stored));
    EXPECT_EQ(stored.name, "玩家0");
    EXPECT_EQ(stored.points, 100);
    EXPECT_EQ(stored.silver, 1000);
}

TEST_F(UserStoreTest, SettlementUpdatesEveryChairAndCountsOutcomes) {
    std::vector<UserRecord> updated;
    int64_t id = 0;
    ASSERT_TRUE(store_.SettleDeal(3, 1, 0x20001, Deal({4, 2, -2, -2, -2}), &updated, &id));
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(updated[0].points, 108);
    EXPECT_EQ(updated[0].silver, 1200);
    EXPECT_EQ(updated[0].wins, 1);
    EXPECT_EQ(updated[2].points, 96);
    EXPECT_EQ(updated[2].losses, 1);
    EXPECT_EQ(updated[0].level, LevelForPoints(108));
    ASSERT_TRUE(store_.SettleDeal(3, 2, 0x2, Deal({0, 0, 0, 0, 0}), &updated, &id));
    EXPECT_EQ(updated[4].draws, 1);
    EXPECT_EQ(updated[4].experience_seconds, 120);
    EXPECT_EQ(store_.CountDeals(), 2);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store_.SumPointChanges(100, &points, &silver));
    EXPECT_EQ(points, 8);
    EXPECT_EQ(silver, 200);
}

// The course comes back as it went in, per table and in settling order, with the units of the
// settlement; a settlement that fails keeps no course either.
TEST_F(UserStoreTest, DealCourseIsKeptWithItsSettlement) {
    DealCourse first;
    first.banker = 3;
    first.finishOrder = {3, 0, 1, 2, 4};
    first.moves = {"play 3 12", "pass 4", "play 0 20,21", "pass 1"};
    DealCourse second;
    second.banker = 0;
    second.finishOrder = {0, 4};  // the deal ended before everyone was out
    second.moves = {"play 0 7,8,9"};
    ASSERT_TRUE(store_.SettleDeal(5, 1, 0x1, Deal({4, 2, -2, -2, -2}), nullptr, nullptr, &first));
    ASSERT_TRUE(store_.SettleDeal(6, 1, 0x1, Deal({0, 0, 0, 0, 0}), nullptr, nullptr, &second));
    auto broken = Deal({2, -2, 0, 0, 0});
    broken[1].user_id = 999;
    EXPECT_FALSE(store_.SettleDeal(5, 2, 0x1, broken, nullptr, nullptr, &second));
    ASSERT_TRUE(store_.SettleDeal(5, 3, 0x2, Deal({-2, -2, -2, 2, 4}), nullptr, nullptr, &second));

    std::vector<DealRecord> deals;
    ASSERT_TRUE(store_.TableDeals(5, &deals));
    ASSERT_EQ(deals.size(), 2u);
    EXPECT_EQ(deals[0].game_no, 1);
    EXPECT_EQ(deals[0].course.banker, 3);
    EXPECT_EQ(deals[0].course.finishOrder, first.finishOrder);
    EXPECT_EQ(deals[0].course.moves, first.moves);
    EXPECT_EQ(deals[0].units, (std::array<int32_t, 5>{4, 2, -2, -2, -2}));
    EXPECT_EQ(deals[1].game_no, 3);
    EXPECT_EQ(deals[1].flags, 0x2);
    EXPECT_EQ(deals[1].course.finishOrder, second.finishOrder);
    EXPECT_EQ(deals[1].course.moves, second.moves);
    EXPECT_EQ(deals[1].units, (std::array<int32_t, 5>{-2, -2, -2, 2, 4}));
}

// A user's own deals newest first, with the dealt hands, names and changes of every chair;
// nothing for a user who sat in none, nor past the oldest.
TEST_F(UserStoreTest, UserDealsComeNewestFirstWithHandsAndNames) {
    DealCourse course;
    course.banker = 1;
    course.finishOrder = {1, 2};
    course.moves = {"play 1 12"};
    course.hands = {{{40, 3}, {12, 25}, {7}, {}, {51}}};
    ASSERT_TRUE(store_.SettleDeal(5, 1, 0x1, Deal({4, 2, -2, -2, -2}), nullptr, nullptr, &course));
    course.banker = 2;
    ASSERT_TRUE(store_.SettleDeal(5, 2, 0x1, Deal({-2, 4, 2, -2, -2}), nullptr, nullptr, &course));

    DealRecord r;
    int32_t count = 0;
    ASSERT_TRUE(store_.UserDeal(103, 0, &r, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(r.game_no, 2);
    EXPECT_EQ(r.course.banker, 2);
    EXPECT_EQ(r.course.hands, course.hands);
    EXPECT_EQ(r.names[3], "玩家3");
    EXPECT_EQ(r.users[3], 103);
    EXPECT_EQ(r.points, (std::array<int32_t, 5>{-4, 8, 4, -4, -4}));
    EXPECT_EQ(r.silver[1], 200);
    EXPECT_GT(r.settled_at, 0);
    ASSERT_TRUE(store_.UserDeal(103, 1, &r, &count));
    EXPECT_EQ(r.game_no, 1);
    EXPECT_FALSE(store_.UserDeal(103, 2, &r, &count));
    EXPECT_FALSE(store_.UserDeal(999, 0, &r, &count));
    EXPECT_EQ(count, 0);
}

// A store written before the dealt hands were kept gets the column on opening and keeps its
// deals; they come back with empty hands.
TEST_F(UserStoreTest, OlderStoreGainsTheHandsColumn) {
    DealCourse course;
    course.moves = {"pass 0"};
    ASSERT_TRUE(store_.SettleDeal(5, 1, 0x1, Deal({0, 0, 0, 0, 0}), nullptr, nullptr, &course));
    store_.Close();
    const std::string path = path_;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int dropped =
        sqlite3_exec(db, "ALTER TABLE deal_courses DROP COLUMN hands", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dropped, SQLITE_OK);
    std::string error;
    ASSERT_TRUE(store_.Open(path, &error)) << error;
    std::vector<DealRecord> deals;
    ASSERT_TRUE(store_.TableDeals(5, &deals));
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].course.moves, course.moves);
    EXPECT_TRUE(deals[0].course.hands[0].empty());
    course.hands[2] = {9};
    ASSERT_TRUE(store_.SettleDeal(5, 2, 0x1, Deal({0, 0, 0, 0, 0}), nullptr, nullptr, &course));
    ASSERT_TRUE(store_.TableDeals(5, &deals));
    EXPECT_EQ(deals[1].course.hands[2], std::vector<int32_t>{9});
}

TEST_F(UserStoreTest, DealWithUnknownUserLeavesNothingBehind) {
    auto outcomes = Deal({4, 2, -2, -2, -2});
    outcomes[4].user_id = 999;  // not in the store: the whole deal must roll back
    EXPECT_FALSE(store_.SettleDeal(0, 1, 1, outcomes, nullptr, nullptr));
    EXPECT_EQ(store_.CountDeals(), 0);
    UserRecord u;
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, 100);
    EXPECT_EQ(u.wins, 0);
}

// The store keeps its statements between calls: one left mid-way by a failed deal, or by a
// reopened database, must serve the next call as a fresh one would.
TEST_F(UserStoreTest, KeptStatementsServeAfterAFailureAndAReopen) {
    auto bad = Deal({4, 2, -2, -2, -2});
    bad[2].user_id = 999;
    EXPECT_FALSE(store_.SettleDeal(0, 1, 1, bad, nullptr, nullptr));
    std::vector<UserRecord> updated;
    ASSERT_TRUE(store_.SettleDeal(0, 2, 1, Deal({4, 2, -2, -2, -2}), &updated, nullptr));
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(updated[0].points, 108);
    EXPECT_EQ(updated[2].points, 96);

    store_.Close();
    UserRecord u;
    EXPECT_FALSE(store_.FindUser(100, &u));
    std::string error;
    ASSERT_TRUE(store_.Open(path_, &error)) << error;
    ASSERT_TRUE(store_.SettleDeal(0, 3, 1, Deal({-4, -2, 2, 2, 2}), nullptr, nullptr));
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, 100);
    EXPECT_EQ(u.wins, 1);
    EXPECT_EQ(u.losses, 1);
    EXPECT_EQ(store_.CountDeals(), 2);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
}

TEST_F(UserStoreTest, PenaltyIsCountedInPointChanges) {
    UserRecord u;
    ASSERT_TRUE(store_.ApplyPenalty(101, -10, -200, &u));
    EXPECT_EQ(u.points, 90);
    EXPECT_EQ(u.silver, 800);
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store_.SumPointChanges(101, &points, &silver));
    EXPECT_EQ(points, -10);
    EXPECT_EQ(silver, -200);
}

TEST_F(UserStoreTest, SeatTicketsReplaceAndRemove) {
    ASSERT_TRUE(store_.PutSeatTicket({100, 1, 2, 3, 0}));
    ASSERT_TRUE(store_.PutSeatTicket({100, 1, 4, 0, 1}));
    SeatTicket t;
    ASSERT_TRUE(store_.FindSeatTicket(100, &t));
    EXPECT_EQ(t.table_no, 4);
    EXPECT_EQ(t.watcher, 1);
    ASSERT_TRUE(store_.RemoveSeatTicket(100));
    EXPECT_FALSE(store_.FindSeatTicket(100, &t));
}

// A writer killed at random moments while settling deals: afterwards every stored deal is whole
// and the users' points equal the sum of their stored deals.
TEST_F(UserStoreTest, KilledWriterNeverLeavesHalfADeal) {
    store_.Close();
    for (int round = 0; round < 4; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CUserStore child;
            std::string error;
            if (!child.Open(path_, &error)) {
                ::_exit(2);
            }
            for (int i = 0;; ++i) {
                child.SettleDeal(0, i, 1, Deal({4, 2, -2, -2, -2}), nullptr, nullptr);
            }
        }
        // Killed only once it has settled a deal of this round (a loaded machine may take
        // long to start it), then at a different moment of its next ones each round.
        {
            CUserStore watch;
            std::string error;
            ASSERT_TRUE(watch.Open(path_, &error)) << error;
            const int64_t before = watch.CountDeals();
            for (int i = 0; i < 500 && watch.CountDeals() <= before; ++i) {
                ::usleep(10000);
            }
        }
        ::usleep(5000 + round * 15000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    std::string error;
    ASSERT_TRUE(store_.Open(path_, &error)) << error;
    const int64_t deals = store_.CountDeals();
    EXPECT_GT(deals, 0);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        ASSERT_TRUE(store_.FindUser(100 + c, &u));
        int64_t points = 0, silver = 0;
        ASSERT_TRUE(store_.SumPointChanges(100 + c, &points, &silver));
        EXPECT_EQ(u.points, 100 + points);
        EXPECT_EQ(u.silver, 1000 + silver);
        EXPECT_EQ(u.wins + u.losses + u.draws, deals);
    }
}

}  // namespace
}  // namespace kelt::server
