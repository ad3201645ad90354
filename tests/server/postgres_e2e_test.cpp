// kelt-server on a PostgreSQL store of the test's own: computer players settle deals at
// several tables, a database stopped under twenty playing tables voids each table's deal on
// time, and a database that refuses connections stops the server at start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "pg/pg_cluster.h"
#include "platform/process.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"
#include "server/user_store.h"
#include "support/status_assert.h"
#include "test_seat.h"

namespace kelt::server {
namespace {

std::string BinDir() {
    const char* dir = std::getenv("KELT_BIN_DIR");
    return dir ? std::string(dir) + "/" : std::string();
}

// Runs a program to its end within the bound; its output and errors go to *output.
int RunCaptured(const std::vector<std::string>& args, int timeoutMs, std::string* output) {
    char path[] = "/tmp/kelt-pg-e2e-out-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return -1;
    }
    ::close(fd);
    const int code = kelt::testing::RunProgram(args, path, timeoutMs);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    ::unlink(path);
    return code;
}

// The number after "name: " in a program's figures, -1 when missing.
long long Figure(const std::string& output, const std::string& name) {
    const size_t at = output.find("\n" + name + ": ");
    return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + name.size() + 3);
}

class PostgresServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = kelt::testing::CPgCluster::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << "no PostgreSQL: " << missing;
        }
        std::string error;
        ASSERT_TRUE(cluster_.StartWithDatabase("kelt", &error)) << error;
    }

    kelt::testing::CPgCluster cluster_;
};

// Five tables of computer players for a few seconds: every deal the players saw is stored
// once with units summing to zero, and each player's standing is the sum of his stored deals.
TEST_F(PostgresServerTest, ComputerPlayersSettleDealsIntoPostgres) {
    const std::string target = cluster_.Url("kelt");
    std::string output;
    const int code = RunCaptured({BinDir() + "kelt-loadtest", "--tables", "5", "--seconds", "3",
                                  "--threads", "1", "--database", target},
                                 60000, &output);
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(Figure(output, "db_mismatch"), 0) << output;
    EXPECT_EQ(Figure(output, "zero_sum_violations"), 0) << output;
    const long long deals = Figure(output, "deals");
    EXPECT_GT(deals, 0) << output;

    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(target)));
    EXPECT_EQ(store.CountDeals(), deals);
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);
    std::vector<DealRecord> table;
    ASSERT_TRUE(store.TableDeals(1, 0, &table));
    ASSERT_FALSE(table.empty());
    int64_t recorded = 0;
    for (const DealRecord& d : table) {
        recorded += d.points[0];
    }
    UserRecord first;
    int64_t points = 0, silver = 0;
    ASSERT_TRUE(store.FindUser(table[0].users[0], &first));
    ASSERT_TRUE(store.SumPointChanges(first.user_id, &points, &silver));
    EXPECT_EQ(points, recorded);
}

// PostgreSQL stopped while twenty tables play flat out: every table's deal is void within a
// second of the bound from its settlement (none earlier) unless its answer was lost on the
// wire, the server goes on, and once the database is back deals are stored again; the store
// stays sound throughout.
TEST_F(PostgresServerTest, StoppedDatabaseVoidsEveryTablesDealOnTime) {
    using Clock = std::chrono::steady_clock;
    constexpr int kTables = 20;
    constexpr int kBoundMs = 2000;
    const std::string target = cluster_.Url("kelt");
    const std::string log = "/tmp/kelt-pg-outage-" + std::to_string(::getpid()) + ".log";
    std::filesystem::remove(log);
    platform::CProcess run;
    platform::ProcessOptions options;
    options.outputFile = log;
    std::string error;
    ASSERT_TRUE(run.Start(BinDir() + "kelt-loadtest",
                          {"--tables", std::to_string(kTables), "--seconds", "10", "--threads", "2",
                           "--database", target, "--store-retry-ms", std::to_string(kBoundMs)},
                          options, &error))
        << error;
    CUserStore store;
    int64_t before = 0;
    for (int i = 0; i < 300 && before < 3 * kTables; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (store.IsOpen() || store.Open(target)) {
            before = store.CountDeals();
        }
    }
    ASSERT_GE(before, 3 * kTables) << "no play before the outage";
    store.Close();

    const auto stopped = Clock::now();
    ASSERT_TRUE(cluster_.Stop());
    // Each table's first void, as the server logs it.
    std::map<int, double> firstVoid;
    const std::regex voided("table (\\d+) deal \\d+ void");
    while (Clock::now() < stopped + std::chrono::milliseconds(kBoundMs + 2500) &&
           static_cast<int>(firstVoid.size()) < kTables) {
        std::ifstream in(log);
        std::string line;
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, voided)) {
                firstVoid.emplace(std::stoi(m[1]), at);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(cluster_.StartAgain());
    // A deal that was on the wire when the database went without an answer may be stored: its
    // table waits for the database instead of calling it void, and the deal is stored once
    // (the audit below). At most one such deal a store connection (8).
    EXPECT_GE(static_cast<int>(firstVoid.size()), kTables - 8) << "tables that voided a deal";
    for (const auto& [table, ms] : firstVoid) {
        // Settled at most a deal's length after the stop; void a bound after the settlement.
        EXPECT_GE(ms, kBoundMs - 100) << "table " << table;
        EXPECT_LE(ms, kBoundMs + 2000) << "table " << table;
    }
    int64_t after = 0;
    for (int i = 0; i < 100 && after <= before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (store.IsOpen() || store.Open(target)) {
            after = store.CountDeals();
        }
    }
    EXPECT_GT(after, before) << "no deal stored after the database came back";
    store.Close();
    int code = 0;
    EXPECT_TRUE(run.Wait(60000, &code));
    const kelt::testing::StoreAudit audit = kelt::testing::AuditStore(target);
    ASSERT_TRUE(audit.ok) << audit.error;
    EXPECT_EQ(audit.unbalancedDeals, 0);
    // The load test's players are new to the store when seated, at 0 points (users 100000 on,
    // five a table): each stands where his stored deals put him, void deals counting nothing.
    ASSERT_TRUE(test::Ok(store.Open(target)));
    for (int32_t user = 100000; user < 100000 + 5 * kTables; ++user) {
        UserRecord u;
        int64_t points = 0, silver = 0;
        ASSERT_TRUE(store.FindUser(user, &u));
        ASSERT_TRUE(store.SumPointChanges(user, &points, &silver));
        EXPECT_EQ(u.points, points) << user;
    }
}

// PostgreSQL stopped, then a deal played out by the server for five players who left: while
// the table's settlement waits for the database, a player who comes back is dealt with at
// once (no lock is held through the retries), and the deal is void once the bound has passed.
TEST_F(PostgresServerTest, EnteringIsDecidedAtOnceWhileADealWaitsForTheDatabase) {
    using Clock = std::chrono::steady_clock;
    server::testing::CTestServerProcess server;
    server::testing::CTestServerProcess::Options options;
    options.tables = 1;
    options.actDelaySeconds = 0;  // the server plays for an absent player at once
    options.database = cluster_.Url("kelt");
    options.extra = {{"StoreRetryMs", "3000"}};
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;
    std::array<std::unique_ptr<server::testing::CTestClient>, 5> players;
    for (int c = 0; c < 5; ++c) {
        server::testing::TestEntry entry = server::testing::EnterAtSeat(server, {0, c});
        ASSERT_TRUE(entry.answered);
        ASSERT_EQ(entry.code, protocol::GE_ENTER_OK);
        players[static_cast<size_t>(c)] = std::move(entry.client);
    }
    for (int c = 0; c < 5; ++c) {
        protocol::SeatRequest ready;
        ready.seat = {server::testing::CTestServerProcess::UserAt(0, c), 1, 0, c};
        ASSERT_TRUE(players[static_cast<size_t>(c)]->Send(protocol::GR_START_GAME, ready.Encode()));
    }
    for (auto& p : players) {
        ASSERT_TRUE(p->WaitFor(protocol::GN_GAME_START));
    }
    ASSERT_TRUE(cluster_.Stop());
    const auto stopped = Clock::now();
    for (auto& p : players) {
        p.reset();  // the server plays the deal out for them and settles it
    }
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(800));
    const auto asked = Clock::now();
    server::testing::TestEntry back = server::testing::EnterAtSeat(server, {0, 0});
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    // Answered, or (when the seat's secret can only be checked in the store) the connection
    // closed: decided at once either way, not after the settlement's retries.
    EXPECT_TRUE(back.connected);
    EXPECT_LT(waited, 1000) << "entering waited for the database";
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(4500));
    ASSERT_TRUE(cluster_.StartAgain());
    CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(cluster_.Url("kelt"))));
    EXPECT_EQ(store.CountDeals(), 0) << "the deal settled during the outage is void";
    back.client.reset();
    EXPECT_EQ(server.Stop(), 0);
}

// A store that refuses connections: the server says where it could not reach, without the
// password of the target, and ends with a failure.
TEST_F(PostgresServerTest, RefusedDatabaseStopsTheServerAtStart) {
    const std::string dir = "/tmp/kelt-pg-e2e-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string settings = dir + "/server.ini";
    {
        std::ofstream out(settings);
        out << "[SERVER]\nDatabase=postgresql://kelt:hunter2secret@127.0.0.1:" << cluster_.Port()
            << "/kelt\nPort=" << cluster_.Port() << "\nTables=1\nCipherKey=" << std::string(32, 'a')
            << "\n";
    }
    ::chmod(settings.c_str(), 0600);
    ASSERT_TRUE(cluster_.Stop());
    std::string output;
    const int code =
        RunCaptured({BinDir() + "kelt-server", "--settings", settings}, 20000, &output);
    std::filesystem::remove_all(dir);
    EXPECT_GT(code, 0) << output;
    EXPECT_NE(output.find("127.0.0.1"), std::string::npos) << output;
    EXPECT_NE(output.find("database kelt"), std::string::npos) << output;
    EXPECT_EQ(output.find("hunter2secret"), std::string::npos) << output;
}

}  // namespace
}  // namespace kelt::server
