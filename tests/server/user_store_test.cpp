#include "server/user_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <future>
#include <memory>
#include <numeric>
#include <thread>

#include "pg/cutting_relay.h"
#include "pg/pg_cluster.h"
#include "standing/levels.h"
#include "support/status_assert.h"

namespace kelt::server {
namespace {

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "sqlite" : "postgresql");
}

// A fresh store of five users on the back-end the test names: an SQLite file in a folder of
// its own, or a database of its own on the process's PostgreSQL.
class StoreFixture : public ::testing::Test {
protected:
    virtual Backend Which() const = 0;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelt-store-" + std::to_string(::getpid()) + "-" + name.substr(0, name.find('/')));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (Which() == Backend::Sqlite) {
            path_ = (dir_ / "users.db").string();
        } else {
            std::string why = testing::CPgCluster::Missing();
            if (!why.empty()) {
                GTEST_SKIP() << "no PostgreSQL: " << why;
            }
            std::string error;
            cluster_ = testing::ProcessCluster(&error);
            ASSERT_NE(cluster_, nullptr) << error;
            std::string db = "t";
            for (const char c : name) {
                db += std::isalnum(static_cast<unsigned char>(c))
                          ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                          : '_';
            }
            ASSERT_TRUE(cluster_->CreateDatabase(db, &error)) << error;
            path_ = cluster_->Url(db);
        }
        ASSERT_TRUE(test::Ok(store_.Open(path_)));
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

    // A deal of the table's game for the store's one settle call.
    static DealSettlement At(int32_t table, int32_t game, int32_t flags,
                             std::vector<SeatOutcome> outcomes,
                             std::optional<DealCourse> course = std::nullopt) {
        DealSettlement deal;
        deal.table_no = table;
        deal.game_no = game;
        deal.flags = flags;
        deal.outcomes = std::move(outcomes);
        deal.course = std::move(course);
        return deal;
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

    // Runs SQL on the store's database past the store, as another program would.
    bool RawExec(const std::string& sql) {
        if (Which() == Backend::Sqlite) {
            sqlite3* db = nullptr;
            const bool ok = sqlite3_open(path_.c_str(), &db) == SQLITE_OK &&
                            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            return ok;
        }
        PGconn* conn = PQconnectdb(path_.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(conn);
        return ok;
    }

    // The first column of the first row of a query past the store (-1: none).
    int64_t RawNumber(const std::string& sql) {
        int64_t value = -1;
        if (Which() == Backend::Sqlite) {
            sqlite3* db = nullptr;
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_open(path_.c_str(), &db) == SQLITE_OK &&
                sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW) {
                value = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            return value;
        }
        PGconn* conn = PQconnectdb(path_.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
            value = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
        }
        PQclear(r);
        PQfinish(conn);
        return value;
    }

    std::filesystem::path dir_;
    std::string path_;
    testing::CPgCluster* cluster_ = nullptr;
    CUserStore store_;
};

// Every case runs on both back-ends.
class UserStoreTest : public StoreFixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend Which() const override { return GetParam(); }
};

class SqliteStoreTest : public StoreFixture {
protected:
    Backend Which() const override { return Backend::Sqlite; }
};

class PostgresStoreTest : public StoreFixture {
protected:
    Backend Which() const override { return Backend::Postgres; }
};

TEST_P(UserStoreTest, EnsureUserKeepsExistingStanding) {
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

TEST_P(UserStoreTest, SettlementUpdatesEveryChairAndCountsOutcomes) {
    SettleOutcome settled = store_.Settle(At(3, 1, 0x20001, Deal({4, 2, -2, -2, -2})));
    ASSERT_TRUE(settled.stored);
    std::vector<UserRecord> updated = settled.updated;
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(updated[0].points, 108);
    EXPECT_EQ(updated[0].silver, 1200);
    EXPECT_EQ(updated[0].wins, 1);
    EXPECT_EQ(updated[2].points, 96);
    EXPECT_EQ(updated[2].losses, 1);
    EXPECT_EQ(updated[0].level, standing::LevelForPoints(108));
    settled = store_.Settle(At(3, 2, 0x2, Deal({0, 0, 0, 0, 0})));
    ASSERT_TRUE(settled.stored);
    updated = settled.updated;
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
TEST_P(UserStoreTest, DealCourseIsKeptWithItsSettlement) {
    DealCourse first;
    first.banker = 3;
    first.finishOrder = {3, 0, 1, 2, 4};
    first.moves = {"play 3 12", "pass 4", "play 0 20,21", "pass 1"};
    DealCourse second;
    second.banker = 0;
    second.finishOrder = {0, 4};  // the deal ended before everyone was out
    second.moves = {"play 0 7,8,9"};
    ASSERT_TRUE(store_.Settle(At(5, 1, 0x1, Deal({4, 2, -2, -2, -2}), first)).stored);
    ASSERT_TRUE(store_.Settle(At(6, 1, 0x1, Deal({0, 0, 0, 0, 0}), second)).stored);
    auto broken = Deal({2, -2, 0, 0, 0});
    broken[1].user_id = 999;
    EXPECT_FALSE(store_.Settle(At(5, 2, 0x1, broken, second)).stored);
    ASSERT_TRUE(store_.Settle(At(5, 3, 0x2, Deal({-2, -2, -2, 2, 4}), second)).stored);

    std::vector<DealRecord> deals;
    ASSERT_TRUE(store_.TableDeals(0, 5, &deals));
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
TEST_P(UserStoreTest, UserDealsComeNewestFirstWithHandsAndNames) {
    DealCourse course;
    course.banker = 1;
    course.finishOrder = {1, 2};
    course.moves = {"play 1 12"};
    course.hands = {{{40, 3}, {12, 25}, {7}, {}, {51}}};
    ASSERT_TRUE(store_.Settle(At(5, 1, 0x1, Deal({4, 2, -2, -2, -2}), course)).stored);
    course.banker = 2;
    ASSERT_TRUE(store_.Settle(At(5, 2, 0x1, Deal({-2, 4, 2, -2, -2}), course)).stored);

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
TEST_F(SqliteStoreTest, OlderStoreGainsTheHandsColumn) {
    DealCourse course;
    course.moves = {"pass 0"};
    ASSERT_TRUE(store_.Settle(At(5, 1, 0x1, Deal({0, 0, 0, 0, 0}), course)).stored);
    store_.Close();
    const std::string path = path_;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const int dropped =
        sqlite3_exec(db, "ALTER TABLE deal_courses DROP COLUMN hands", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dropped, SQLITE_OK);
    ASSERT_TRUE(test::Ok(store_.Open(path)));
    std::vector<DealRecord> deals;
    ASSERT_TRUE(store_.TableDeals(0, 5, &deals));
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].course.moves, course.moves);
    EXPECT_TRUE(deals[0].course.hands[0].empty());
    course.hands[2] = {9};
    ASSERT_TRUE(store_.Settle(At(5, 2, 0x1, Deal({0, 0, 0, 0, 0}), course)).stored);
    ASSERT_TRUE(store_.TableDeals(0, 5, &deals));
    EXPECT_EQ(deals[1].course.hands[2], std::vector<int32_t>{9});
}

TEST_P(UserStoreTest, DealWithUnknownUserLeavesNothingBehind) {
    auto outcomes = Deal({4, 2, -2, -2, -2});
    outcomes[4].user_id = 999;  // not in the store: the whole deal must roll back
    EXPECT_FALSE(store_.Settle(At(0, 1, 1, outcomes)).stored);
    EXPECT_EQ(store_.CountDeals(), 0);
    UserRecord u;
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, 100);
    EXPECT_EQ(u.wins, 0);
}

// The store keeps its statements between calls: one left mid-way by a failed deal, or by a
// reopened database, must serve the next call as a fresh one would.
TEST_P(UserStoreTest, KeptStatementsServeAfterAFailureAndAReopen) {
    auto bad = Deal({4, 2, -2, -2, -2});
    bad[2].user_id = 999;
    EXPECT_FALSE(store_.Settle(At(0, 1, 1, bad)).stored);
    const SettleOutcome settled = store_.Settle(At(0, 2, 1, Deal({4, 2, -2, -2, -2})));
    ASSERT_TRUE(settled.stored);
    const std::vector<UserRecord>& updated = settled.updated;
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(updated[0].points, 108);
    EXPECT_EQ(updated[2].points, 96);

    store_.Close();
    UserRecord u;
    EXPECT_FALSE(store_.FindUser(100, &u));
    ASSERT_TRUE(test::Ok(store_.Open(path_)));
    ASSERT_TRUE(store_.Settle(At(0, 3, 1, Deal({-4, -2, 2, 2, 2}))).stored);
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, 100);
    EXPECT_EQ(u.wins, 1);
    EXPECT_EQ(u.losses, 1);
    EXPECT_EQ(store_.CountDeals(), 2);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
}

TEST_P(UserStoreTest, PenaltyIsCountedInPointChanges) {
    UserRecord u;
    ASSERT_TRUE(store_.ApplyPenalty(101, -10, -200, &u));
    EXPECT_EQ(u.points, 90);
    EXPECT_EQ(u.silver, 800);
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store_.SumPointChanges(101, &points, &silver));
    EXPECT_EQ(points, -10);
    EXPECT_EQ(silver, -200);
}

TEST_P(UserStoreTest, SeatTicketsReplaceAndRemove) {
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
TEST_P(UserStoreTest, KilledWriterNeverLeavesHalfADeal) {
    store_.Close();
    for (int round = 0; round < 4; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CUserStore child;
            if (!child.Open(path_)) {
                ::_exit(2);
            }
            for (int i = 0;; ++i) {
                (void)child.Settle(At(0, i, 1, Deal({4, 2, -2, -2, -2}))).stored;
            }
        }
        // Killed only once it has settled a deal of this round (a loaded machine may take
        // long to start it), then at a different moment of its next ones each round.
        {
            CUserStore watch;
            ASSERT_TRUE(test::Ok(watch.Open(path_)));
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
    ASSERT_TRUE(test::Ok(store_.Open(path_)));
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

// A deal is known by its key in every server of a store: the same key again is refused and
// counts nothing, whoever sends it.
TEST_P(UserStoreTest, SameDealKeyIsSettledOnce) {
    DealSettlement deal;
    deal.table_no = 1;
    deal.game_no = 1;
    deal.outcomes = Deal({4, 2, -2, -2, -2});
    deal.key = 0x5eed0001;
    const SettleOutcome first = store_.Settle(deal);
    ASSERT_TRUE(first.stored);
    EXPECT_GT(first.deal_id, 0);
    EXPECT_FALSE(store_.Settle(deal).stored);
    CUserStore other;
    ASSERT_TRUE(test::Ok(other.Open(path_)));
    deal.game_no = 2;
    EXPECT_FALSE(other.Settle(deal).stored);
    EXPECT_EQ(store_.CountDeals(), 1);
    UserRecord u;
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, 108);
    EXPECT_EQ(u.wins, 1);
    // Deals without a key of their own draw different ones.
    ASSERT_TRUE(store_.Settle(At(1, 3, 0, Deal({0, 0, 0, 0, 0}))).stored);
    ASSERT_TRUE(other.Settle(At(1, 4, 0, Deal({0, 0, 0, 0, 0}))).stored);
    EXPECT_EQ(store_.CountDeals(), 3);
}

// Opening brings a store to the newest schema once; a store written by a newer program is not
// touched.
TEST_P(UserStoreTest, SchemaVersionsAreAppliedOnceAndNewerStoresRefused) {
    ASSERT_TRUE(store_.Settle(At(1, 1, 0, Deal({4, 2, -2, -2, -2}))).stored);
    store_.Close();
    std::string error;
    ASSERT_TRUE(test::Ok(store_.Open(path_)));
    EXPECT_EQ(store_.CountDeals(), 1);
    store_.Close();
    // Each version is recorded once: the second opening applied nothing again.
    const int64_t versions = static_cast<int64_t>(
        Which() == Backend::Sqlite ? std::size(kSqliteMigrations) : std::size(kPgMigrations));
    EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM schema_version"), versions);
    EXPECT_EQ(RawNumber("SELECT MAX(version) FROM schema_version"), versions);
    ASSERT_TRUE(RawExec("INSERT INTO schema_version (version) VALUES (99)"));
    error = store_.Open(path_).Reason();
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, UserStoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// The database restarted while deals are being settled: each settlement is stored once or
// reported failed, never stored without being reported nor reported without being stored,
// and settling goes on once the database is back.
TEST_F(PostgresStoreTest, RestartWhileSettlingStoresEachDealOnceOrNotAtAll) {
    store_.SetRetryBound(15000);
    std::atomic<int> stored{0};
    std::atomic<bool> stop{false};
    std::array<int64_t, 5> points{};
    std::thread settler([&] {
        for (int i = 0; !stop; ++i) {
            const auto outcomes = Deal(i % 2 ? std::array<int, 5>{4, 2, -2, -2, -2}
                                             : std::array<int, 5>{-2, -2, 0, 2, 2});
            if (store_.Settle(At(1, i, 0, outcomes)).stored) {
                for (size_t c = 0; c < 5; ++c) {
                    points[c] += outcomes[c].points;
                }
                ++stored;
            }
        }
    });
    const auto waitFor = [&](int count) {
        for (int i = 0; i < 1000 && stored < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return stored >= count;
    };
    bool restarted = waitFor(20);
    for (int round = 0; restarted && round < 2; ++round) {
        restarted = cluster_->Restart() && waitFor(stored + 20);
    }
    stop = true;
    settler.join();
    ASSERT_TRUE(restarted) << "settling did not go on after a restart";
    EXPECT_EQ(store_.CountDeals(), stored.load());
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        ASSERT_TRUE(store_.FindUser(100 + c, &u));
        EXPECT_EQ(u.points, 100 + points[static_cast<size_t>(c)]) << "chair " << c;
    }
}

// The database restarted while the store sat idle: its first call afterwards is answered, not
// spent on the connection the restart closed.
TEST_F(PostgresStoreTest, IdleStoreAnswersItsFirstCallAfterARestart) {
    ASSERT_TRUE(cluster_->Restart());
    UserRecord u;
    EXPECT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.name, "玩家0");
}

// Two servers settle deals of the same five players at once, each seating them in another
// order: every deal is stored, none twice, and each player's standing is the sum of them.
TEST_F(PostgresStoreTest, TwoServersSettlingTheSamePlayersAtOnceStoreEveryDeal) {
    constexpr int kDeals = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> servers;
    for (int s = 0; s < 2; ++s) {
        servers.emplace_back([&, s] {
            CUserStore own;
            if (!own.Open(path_)) {
                failures += kDeals;
                return;
            }
            for (int i = 0; i < kDeals; ++i) {
                auto outcomes = Deal({4, 2, -2, -2, -2});
                if (s == 1) {
                    std::reverse(outcomes.begin(), outcomes.end());
                }
                if (!own.Settle(At(s, i, 0, outcomes)).stored) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : servers) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store_.CountDeals(), 2 * kDeals);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
    for (int c = 0; c < 5; ++c) {
        UserRecord u;
        int64_t points = 0, silver = 0;
        ASSERT_TRUE(store_.FindUser(100 + c, &u));
        ASSERT_TRUE(store_.SumPointChanges(100 + c, &points, &silver));
        EXPECT_EQ(u.points, 100 + points);
        EXPECT_EQ(u.wins + u.losses + u.draws, 2 * kDeals);
    }
}

// A database that refuses connections fails the opening with a reason; the password of the
// target appears neither there nor in the store's description.
TEST_F(PostgresStoreTest, RefusedConnectionFailsOpeningWithoutTellingThePassword) {
    const std::string at =
        "postgresql://kelt:hunter2secret@127.0.0.1:" + std::to_string(cluster_->Port()) + "/";
    const std::string db = path_.substr(path_.rfind('/') + 1);
    CUserStore store;
    std::string error;
    ASSERT_TRUE(test::Ok(store.Open(at + db)));
    const std::string described = store.Describe();
    EXPECT_NE(described.find("127.0.0.1"), std::string::npos) << described;
    EXPECT_NE(described.find(db), std::string::npos) << described;
    EXPECT_EQ(described.find("hunter2secret"), std::string::npos) << described;
    store.Close();

    error = store.Open(at + "nosuchdb").Reason();
    EXPECT_FALSE(error.empty()) << "opened";
    EXPECT_NE(error.find("nosuchdb"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
    store_.Close();
    ASSERT_TRUE(cluster_->Stop());
    error.clear();
    error = store.Open(at + db).Reason();
    EXPECT_FALSE(error.empty()) << "opened";
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
}

// PostgreSQL stopped while twenty tables settle at once, half of them half a second later:
// each deal is void within a second of its own bound, while the other calls are answered
// with a refusal at once; once the database is back, deals are stored again.
TEST_F(PostgresStoreTest, OutageVoidsEveryDealWithinItsOwnBoundAndOtherCallsAreAnswered) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBoundMs = 2000;
    constexpr int kTables = 20;
    store_.SetRetryBound(kBoundMs);
    ASSERT_TRUE(cluster_->Stop());
    struct Table {
        Clock::time_point posted;
        std::promise<std::pair<SettleOutcome, Clock::time_point>> answer;
    };
    std::array<Table, kTables> tables;
    const auto post = [&](int t) {
        DealSettlement deal;
        deal.table_no = t;
        deal.game_no = 1;
        deal.outcomes = Deal({4, 2, -2, -2, -2});
        tables[static_cast<size_t>(t)].posted = Clock::now();
        store_.PostSettle(std::move(deal),
                          [&table = tables[static_cast<size_t>(t)]](SettleOutcome outcome) {
                              table.answer.set_value({std::move(outcome), Clock::now()});
                          });
    };
    for (int t = 0; t < kTables / 2; ++t) {
        post(t);
    }
    // Meanwhile entering and tickets need the store: refused, and at once.
    for (int i = 0; i < 5; ++i) {
        const auto asked = Clock::now();
        UserRecord u;
        SeatTicket ticket;
        EXPECT_FALSE(store_.FindUser(100, &u));
        EXPECT_FALSE(store_.PutSeatTicket({100, 1, 0, 0, 0}));
        EXPECT_FALSE(store_.FindSeatTicket(100, &ticket));
        // What a table posts is refused as soon: its done is told so.
        std::promise<bool> removed, moved, penalised;
        store_.PostRemoveSeatTicket(101, [&](bool ok) { removed.set_value(ok); });
        store_.PostMoveSeatTicket(102, 1, 2, [&](bool ok) { moved.set_value(ok); });
        store_.PostPenalty(103, -10, -10, [&](bool ok) { penalised.set_value(ok); });
        EXPECT_FALSE(removed.get_future().get());
        EXPECT_FALSE(moved.get_future().get());
        EXPECT_FALSE(penalised.get_future().get());
        EXPECT_FALSE(store_.Reachable());
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(300));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int t = kTables / 2; t < kTables; ++t) {
        post(t);
    }
    for (Table& table : tables) {
        auto [outcome, at] = table.answer.get_future().get();
        EXPECT_FALSE(outcome.stored);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(at - table.posted);
        EXPECT_GE(took.count(), kBoundMs - 50);
        EXPECT_LE(took.count(), kBoundMs + 1000);
    }
    ASSERT_TRUE(cluster_->StartAgain());
    const SettleOutcome settled = store_.Settle(At(1, 2, 0, Deal({4, 2, -2, -2, -2})));
    EXPECT_TRUE(settled.stored);
    const std::vector<UserRecord>& updated = settled.updated;
    EXPECT_TRUE(store_.Reachable());
    EXPECT_EQ(store_.CountDeals(), 1);
    ASSERT_EQ(updated.size(), 5u);
    EXPECT_EQ(updated[0].points, 108);
}

// Deals that wait together are written in one transaction (group commit) or each alone: a
// deal the database refuses is refused alone either way, and every other deal is stored with
// its own outcome. The store's one connection is held up by a lock while the deals pile up.
TEST_F(PostgresStoreTest, ADealRefusedInAGroupCommitTakesNoOtherWithIt) {
    struct Case {
        const char* what;
        int groupCommit;
    };
    int64_t deals = 0;
    int32_t table = 0;
    for (const Case c : {Case{"grouped", 16}, Case{"each alone", 1}}) {
        SCOPED_TRACE(c.what);
        CUserStore store;
        store.SetConnections(1);
        store.SetGroupCommit(c.groupCommit);
        ASSERT_TRUE(test::Ok(store.Open(path_)));
        PGconn* holder = PQconnectdb(path_.c_str());
        PQclear(PQexec(holder, "BEGIN; LOCK TABLE users IN EXCLUSIVE MODE"));
        std::vector<std::promise<SettleOutcome>> answers(7);
        const auto post = [&](int k, std::vector<SeatOutcome> outcomes) {
            store.PostSettle(At(++table, 1, 0, std::move(outcomes)),
                             [&answers, k](SettleOutcome o) { answers[k].set_value(o); });
        };
        post(0, Deal({4, 2, -2, -2, -2}));  // waits for the lock; the others pile up behind it
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto stranger = Deal({4, 2, -2, -2, -2});
        stranger[3].user_id = 999;
        for (int k = 1; k < 7; ++k) {
            post(k, k == 2   ? Deal({4, 2, -2, -2, -1})  // does not add up
                    : k == 4 ? stranger
                             : Deal({4, 2, -2, -2, -2}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PQclear(PQexec(holder, "COMMIT"));
        PQfinish(holder);
        for (int k = 0; k < 7; ++k) {
            const SettleOutcome o = answers[static_cast<size_t>(k)].get_future().get();
            EXPECT_EQ(o.stored, k != 2 && k != 4) << "deal " << k;
            if (o.stored) {
                ++deals;
                ASSERT_EQ(o.updated.size(), 5u);
                EXPECT_EQ(o.updated[0].user_id, 100);
                EXPECT_EQ(o.updated[0].points, 100 + 8 * deals) << "deal " << k;
            }
        }
    }
    EXPECT_EQ(store_.CountDeals(), deals);
    EXPECT_EQ(store_.CountUnbalancedDeals(), 0);
}

// The link dies after the database took a deal's commit and before its answer came back. On
// its next connection the store sends the deal again under its key and is told it is there:
// stored once, never twice, and never told void, even when the database stays out of reach
// past the deal's bound.
TEST_F(PostgresStoreTest, ACommitWhoseAnswerWasLostIsToldStoredOnceItIsKnown) {
    testing::CCuttingRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(cluster_->Port(), &error)) << error;
    const std::string db = path_.substr(path_.rfind('/') + 1);
    const std::string relayed =
        "postgresql://kelt@127.0.0.1:" + std::to_string(relay.Port()) + "/" + db;
    constexpr int kBoundMs = 500;
    const struct {
        const char* what;
        std::chrono::milliseconds unreachable;
    } cases[] = {
        {"back within the bound", std::chrono::milliseconds(0)},
        {"out of reach past the bound", std::chrono::milliseconds(3 * kBoundMs)},
    };
    int64_t points = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUserStore store;
        store.SetConnections(1);
        store.SetRetryBound(kBoundMs);
        ASSERT_TRUE(test::Ok(store.Open(relayed)));
        const int cutsBefore = relay.Cuts();
        relay.CutAfterNextAnswer(c.unreachable);
        const auto posted = std::chrono::steady_clock::now();
        const SettleOutcome settled = store.Settle(At(7, 1, 0, Deal({4, 2, -2, -2, -2})));
        EXPECT_TRUE(settled.stored);
        const std::vector<UserRecord>& updated = settled.updated;
        const auto took = std::chrono::steady_clock::now() - posted;
        EXPECT_EQ(relay.Cuts(), cutsBefore + 1) << "the answer was not lost";
        EXPECT_GE(took, c.unreachable);
        points += 8;
        ASSERT_EQ(updated.size(), 5u);
        EXPECT_EQ(updated[0].points, points);
    }
    EXPECT_EQ(store_.CountDeals(), 2);
    UserRecord u;
    ASSERT_TRUE(store_.FindUser(100, &u));
    EXPECT_EQ(u.points, points) << "each deal counted once";
}

// One machine of a target naming two is dead (it takes the connection and never answers):
// the store dials both at once, so neither opening nor taking up a lost connection waits
// for it, and a deal is stored well within its bound.
TEST_F(PostgresStoreTest, ADeadMachineOfTheTargetCostsNoWait) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(silent, 64), 0);  // the kernel takes the connections; nobody answers
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string db = path_.substr(path_.rfind('/') + 1);
    const std::string target =
        "host=127.0.0.1,127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + "," +
        std::to_string(cluster_->Port()) + " user=kelt dbname=" + db;
    using Clock = std::chrono::steady_clock;
    CUserStore store;
    store.SetConnections(2);
    store.SetRetryBound(3000);
    auto started = Clock::now();
    ASSERT_TRUE(test::Ok(store.Open(target)));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << "opening waited";
    ASSERT_GE(RawNumber("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity"
                        " WHERE application_name = 'kelt'"),
              2);
    started = Clock::now();
    EXPECT_TRUE(store.Settle(At(7, 1, 0, Deal({4, 2, -2, -2, -2}))).stored);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500)) << "reconnecting waited";
    ::close(silent);
}

// A libpq keyword string reaches PostgreSQL as a URL does, and is never told with its
// password; paths, even odd ones, stay SQLite files.
TEST_F(PostgresStoreTest, KeywordStringsReachPostgresAndHideThePassword) {
    const std::string db = path_.substr(path_.rfind('/') + 1);
    const std::string target = "host=127.0.0.1 port=" + std::to_string(cluster_->Port()) +
                               " user=kelt password=hunter2secret dbname=" + db;
    const std::string described = DescribeStoreTarget(target);
    EXPECT_EQ(described.find("hunter2secret"), std::string::npos) << described;
    EXPECT_NE(described.find("127.0.0.1"), std::string::npos) << described;
    CUserStore store;
    std::string error;
    ASSERT_TRUE(test::Ok(store.Open(target)));
    UserRecord u;
    EXPECT_TRUE(store.FindUser(100, &u));
    EXPECT_EQ(store.Describe().find("hunter2secret"), std::string::npos);
    store.Close();
    error = store.Open(target + "x").Reason();
    EXPECT_FALSE(error.empty()) << "opened";
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
    for (const char* path : {"users.db", "/var/lib/kelt/users.db", "./host=a.db", "/tmp/a=b c.db",
                             "no such=keyword"}) {
        EXPECT_EQ(DescribeStoreTarget(path).rfind("sqlite ", 0), 0u) << path;
    }
}

}  // namespace
}  // namespace kelt::server
