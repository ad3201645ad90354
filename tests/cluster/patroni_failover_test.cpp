// Three database machines, each running etcd and a Patroni-managed PostgreSQL with synchronous
// replication, and a game server with computer players playing on a fourth: the primary's
// machine loses every process mid-play. The server names all three machines in one libpq
// string, finds the new primary by itself and plays on; no deal told stored is missing, none is
// stored twice, every deal sums to zero and every player stands where his deals put him.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <regex>
#include <thread>

#include "net_namespaces.h"
#include "patroni_cluster.h"
#include "pg/pg_cluster.h"
#include "platform/process.h"

namespace kelt::cluster {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTables = 10;

long long Figure(const std::string& output, const std::string& name) {
    std::smatch m;
    const std::regex line(name + " (\\d+)");
    return std::regex_search(output, m, line) ? std::stoll(m[1]) : -1;
}

TEST(PatroniFailover, KillingThePrimaryMachineLosesNoDeal) {
    if (const std::string why = CPatroniCluster::Missing(); !why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"db1", "db2", "db3", "room"}, &error)) << error;
    CPatroniCluster cluster(net, {"db1", "db2", "db3"});
    ASSERT_TRUE(cluster.Start(&error)) << error;
    const auto started = Clock::now();
    std::string skip;
    if (!cluster.MakeReady("room", "kelt", &skip, &error) && !skip.empty()) {
        GTEST_SKIP() << "skipped: " << skip;
    }
    ASSERT_TRUE(error.empty()) << error;
    std::printf("patroni cluster ready in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    std::string answer;

    const std::string log = "/tmp/kelt-patroni-play-" + std::to_string(::getpid()) + ".log";
    std::filesystem::remove(log);
    std::vector<std::string> argv = net.Exec("room");
    argv.insert(argv.end(), {OwnBinDir() + "kelt-loadtest", "--tables", std::to_string(kTables),
                             "--seconds", "30", "--threads", "2", "--database",
                             cluster.Target("kelt"), "--store-retry-ms", "30000"});
    platform::ProcessOptions options;
    options.outputFile = log;
    platform::CProcess play;
    ASSERT_TRUE(play.Start(argv[0], {argv.begin() + 1, argv.end()}, options, &error)) << error;

    long long before = 0;
    for (int i = 0; i < 300 && before < 20 * kTables; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (cluster.Query("room", "kelt", "SELECT count(*) FROM deals", &answer)) {
            before = std::atoll(answer.c_str());
        }
    }
    ASSERT_GE(before, 20 * kTables) << "no play before the failover\n" << ReadAll(log);
    const std::string primary = cluster.Primary("room", "kelt");
    ASSERT_FALSE(primary.empty()) << "no primary";

    const auto killed = Clock::now();
    ASSERT_TRUE(KillMachine(net, primary, &error)) << error;
    // Failed over once a deal is stored again through the same string.
    double failoverSeconds = -1;
    while (failoverSeconds < 0 && Clock::now() < killed + std::chrono::seconds(45)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (cluster.Query("room", "kelt", "SELECT count(*) FROM deals", &answer) &&
            std::atoll(answer.c_str()) > before) {
            failoverSeconds = std::chrono::duration<double>(Clock::now() - killed).count();
        }
    }
    ASSERT_GT(failoverSeconds, 0) << "no deal stored after the primary died\n" << cluster.Logs();

    int code = -1;
    ASSERT_TRUE(play.Wait(90000, &code)) << ReadAll(log);
    const std::string output = ReadAll(log);
    EXPECT_EQ(code, 0) << output;
    const long long settled = Figure(output, "settled");
    const std::regex voidLine("deal \\d+ void");
    const long long voided = std::distance(
        std::sregex_iterator(output.begin(), output.end(), voidLine), std::sregex_iterator());
    std::printf(
        "database failover: primary %s killed, deals stored again after %.1f s; "
        "deals voided %lld (%d tables); deals settled %lld (%lld before the kill)\n",
        primary.c_str(), failoverSeconds, voided, kTables, settled, before);
    EXPECT_LE(failoverSeconds, 30.0);
    EXPECT_LE(voided, kTables) << "more than one voided deal per table in flight";
    EXPECT_EQ(Figure(output, "lost_deals:"), 0) << output;
    EXPECT_EQ(Figure(output, "db_mismatch:"), 0) << output;

    // The audit, from the room's machine: every told deal stored once, nothing else.
    const testing::StoreAudit audit =
        InNamespace(net.Path("room"), [&] { return testing::AuditStore(cluster.Target("kelt")); });
    ASSERT_TRUE(audit.ok) << audit.error;
    EXPECT_EQ(audit.deals, settled) << "stored deals against deals the server announced";
    EXPECT_EQ(audit.unbalancedDeals, 0);
    // The load test's players are new to the store when seated, at 0 points: each stands where
    // his stored deals put him.
    EXPECT_EQ(audit.usersOffTheirDeals, 0) << "players whose totals are not those of their deals";
    ASSERT_TRUE(cluster.Query("room", "kelt",
                              "SELECT count(*) - count(DISTINCT deal_key) FROM deals", &answer));
    EXPECT_EQ(answer, "0") << "a deal stored twice";
}

}  // namespace
}  // namespace kelt::cluster
