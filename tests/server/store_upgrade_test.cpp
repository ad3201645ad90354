// Stores written before the schema kept its own invariants: tests/server/data holds one of
// each back-end made by that program (five users, three deals of table 3, the last without a
// course, a penalty of user 104, tickets of users 100 and 101). Opened by this one, they keep
// every row and from then on refuse what does not add up.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pg/pg_cluster.h"
#include "server/user_store.h"
#include "support/status_assert.h"

namespace kelt::server {
namespace {

enum class Backend { Sqlite, Postgres };

class StoreUpgradeTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        const char* source = std::getenv("KELT_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string data = std::string(source) + "/tests/server/data/";
        dir_ =
            std::filesystem::temp_directory_path() / ("kelt-upgrade-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (GetParam() == Backend::Sqlite) {
            target_ = (dir_ / "users.db").string();
            std::filesystem::copy_file(data + "store_v2.db", target_);
            return;
        }
        const testing::ProcessDatabase db = testing::NewProcessDatabase("upgrade_v2");
        if (!db.skip.empty()) {
            GTEST_SKIP() << db.skip;
        }
        ASSERT_TRUE(db.error.empty()) << db.error;
        target_ = db.target;
        std::ifstream in(data + "store_v2.sql");
        std::stringstream dump;
        dump << in.rdbuf();
        ASSERT_FALSE(dump.str().empty());
        ASSERT_TRUE(Exec(dump.str())) << "the dump did not load";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // SQL past the store (with foreign keys checked on SQLite, as the store's connections
    // do): true when the database took it.
    bool Exec(const std::string& sql) {
        if (GetParam() == Backend::Sqlite) {
            sqlite3* db = nullptr;
            const bool ok = sqlite3_open(target_.c_str(), &db) == SQLITE_OK &&
                            sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) ==
                                SQLITE_OK &&
                            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            return ok;
        }
        PGconn* conn = PQconnectdb(target_.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        PQfinish(conn);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    std::filesystem::path dir_;
    std::string target_;
};

TEST_P(StoreUpgradeTest, AnOlderStoreKeepsEveryRowAndGainsItsChecks) {
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(target_)));
    EXPECT_EQ(store.CountDeals(), 3);
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);
    std::vector<DealRecord> deals;
    ASSERT_TRUE(store.TableDeals(0, 3, &deals));  // those with a course, in the old room 0
    ASSERT_EQ(deals.size(), 2u);
    EXPECT_EQ(deals[1].course.banker, 1);
    EXPECT_EQ(deals[0].units[0], 4);
    EXPECT_EQ(deals[0].names[0], "玩家0");
    for (int32_t user = 100; user < 105; ++user) {
        UserRecord u;
        int64_t points = 0, silver = 0;
        ASSERT_TRUE(store.FindUser(user, &u));
        ASSERT_TRUE(store.SumPointChanges(user, &points, &silver));
        EXPECT_EQ(u.points, 100 + points) << user;
        EXPECT_EQ(u.silver, 1000 + silver) << user;
    }
    SeatTicket ticket;
    ASSERT_TRUE(store.FindSeatTicket(100, &ticket));
    EXPECT_EQ(ticket.secret[15], 7);
    std::vector<SeatTicket> room;
    ASSERT_TRUE(store.RoomSeatTickets(1, &room));
    EXPECT_EQ(room.size(), 2u);

    // Settling goes on, the new deal in its room, stamped in whole seconds cut down as on the
    // other back-end. The database's clock is this machine's precise one (std::time may lag it
    // by a tick); the deal is settled past the middle of a second, so that a stamp rounded
    // to the nearest second lands on the next one.
    using std::chrono::system_clock;
    const auto Seconds = [](system_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    const auto Fraction = [&](system_clock::time_point at) {
        return at - system_clock::time_point(std::chrono::seconds(Seconds(at)));
    };
    while (Fraction(system_clock::now()) < std::chrono::milliseconds(500) ||
           Fraction(system_clock::now()) > std::chrono::milliseconds(600)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const system_clock::time_point before = system_clock::now();
    DealSettlement deal;
    deal.room_id = 1;
    deal.table_no = 3;
    deal.game_no = 4;
    deal.course.emplace().banker = 2;
    for (int c = 0; c < 5; ++c) {
        deal.outcomes.push_back({100 + c, c, c == 0 ? 4 : -1, c == 0 ? 8 : -2, 0, 0, 10});
    }
    ASSERT_TRUE(store.Settle(deal).stored);
    const system_clock::time_point after = system_clock::now();
    ASSERT_TRUE(store.TableDeals(1, 3, &deals));
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_GE(deals[0].settled_at, Seconds(before));
    EXPECT_LE(deals[0].settled_at, Seconds(after));
    // A deal that does not add up is refused by the database itself, and leaves nothing.
    deal.key = 0;
    deal.game_no = 5;
    deal.outcomes[0].units = 5;
    EXPECT_FALSE(store.Settle(deal).stored);
    EXPECT_EQ(store.CountDeals(), 4);
    store.Close();

    // Writers past the store meet the same checks.
    // A deal of table 3 with the given seats, in one transaction.
    const auto Deal = [](int id, const std::string& seats, std::string key = {}) {
        const std::string number = std::to_string(id);
        key = key.empty() ? number : key;
        return "BEGIN; INSERT INTO deals (deal_id, table_no, game_no, flags, deal_key) VALUES (" +
               number + ", 3, 9, 0, " + key +
               "); INSERT INTO deal_seats (deal_id, chair, user_id, units, points, silver)"
               " VALUES " +
               seats + "; COMMIT;";
    };
    const struct {
        const char* what;
        std::string sql;
    } refused[] = {
        {"units not adding up", Deal(90,
                                     "(90,0,100,1,0,0),(90,1,101,0,0,0),(90,2,102,0,0,0),"
                                     "(90,3,103,0,0,0),(90,4,104,0,0,0)")},
        {"four chairs", Deal(91,
                             "(91,0,100,0,0,0),(91,1,101,0,0,0),(91,2,102,0,0,0),"
                             "(91,3,103,0,0,0)")},
        // Each of these a whole deal that adds up, wrong in one way only.
        {"chair 5", Deal(95,
                         "(95,1,100,0,0,0),(95,2,101,0,0,0),(95,3,102,0,0,0),"
                         "(95,4,103,0,0,0),(95,5,104,0,0,0)")},
        {"one user twice", Deal(96,
                                "(96,0,100,0,0,0),(96,1,100,0,0,0),(96,2,102,0,0,0),"
                                "(96,3,103,0,0,0),(96,4,104,0,0,0)")},
        {"no key", Deal(98,
                        "(98,0,100,0,0,0),(98,1,101,0,0,0),(98,2,102,0,0,0),"
                        "(98,3,103,0,0,0),(98,4,104,0,0,0)",
                        "NULL")},
        {"a key taken", Deal(99,
                             "(99,0,100,0,0,0),(99,1,101,0,0,0),(99,2,102,0,0,0),"
                             "(99,3,103,0,0,0),(99,4,104,0,0,0)",
                             "(SELECT deal_key FROM deals WHERE deal_id = 1)")},
        {"unknown user", Deal(97,
                              "(97,0,999,0,0,0),(97,1,101,0,0,0),(97,2,102,0,0,0),"
                              "(97,3,103,0,0,0),(97,4,104,0,0,0)")},
        {"a seat changed", "UPDATE deal_seats SET units = units + 1 WHERE deal_id = 1"},
        {"a penalty of nobody",
         "INSERT INTO penalties (user_id, points, silver) VALUES (999, -1, 0)"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(Exec(r.sql)) << r.what;
    }
    ASSERT_TRUE(test::Ok(store.Open(target_)));
    EXPECT_EQ(store.CountDeals(), 4);
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreUpgradeTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace kelt::server
