/*
 * Times settling card deals into PostgreSQL and prints each figure as it is computed from medians
 * or rates. It first settles the same numbered deals through the store and through a hand-written
 * libpq sequence, on two databases with equal schema and users, and compares the standings both
 * leave. It then measures many tables posting at once: on loopback, through a delaying relay, from
 * several stores in parallel and on a log-syncing cluster. One flag gathers failures along the way
 * and becomes both the pg_settle_ok figure and the result. The schema must exist before the
 * baseline connects, because its statements are prepared on connecting.
 */
#include "store/postgres_bench.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loadtest/delay_relay.h"
#include "pg/pg_cluster.h"
#include "server/user_store.h"
#include "server/user_store_sql.h"
#include "standing/levels.h"
#include "store/bench_deals.h"
#include "store/posted_settles.h"

namespace kelt::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDealsPerTrial = 300;
// Odd, so that element kTrials / 2 of the sorted times is the true median: index 2 of 0 to 4.
constexpr int kTrials = 5;
constexpr int kServers = 3;
constexpr int kConcurrentSeconds = 2;
// Each table has five users, so one posted run takes 200 * 5 = 1000 consecutive user ids. The
// first ids passed to posted() are spaced for that.
constexpr int kTables = 200;

// The same SQL text PostgreSQL gets from the store.
std::string PgText(StoreSql which) {
    std::string text = StoreSqlText(which);
    // SQLite numbers its parameters ?1, ?2 and PostgreSQL $1, $2, so swapping the sign is enough.
    // It swaps every question mark, so the shared SQL may not hold one inside a literal.
    std::replace(text.begin(), text.end(), '?', '$');
    return text;
}

// The baseline: one libpq connection, each of the store's statements prepared once, the same
// steps per deal as the store takes.
class PgPreparedOnce {
public:
    explicit PgPreparedOnce(const std::string& target) : conn_(PQconnectdb(target.c_str())) {
        // Each statement that Settle executes by name must be in this list, since PQexecPrepared
        // fails for a name its connection has not prepared. A failed connection shows here too:
        // its prepares fail and ok_ turns false.
        for (StoreSql which : {StoreSql::InsertDeal, StoreSql::InsertCourse, StoreSql::InsertSeat,
                               StoreSql::AddOutcome, StoreSql::SelectUser, StoreSql::SetLevel}) {
            PGresult* r = PQprepare(conn_, Name(which).c_str(), PgText(which).c_str(), 0, nullptr);
            ok_ &= PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
    }
    ~PgPreparedOnce() { PQfinish(conn_); }
    // The object owns its connection, and a copy would call PQfinish on it a second time.
    PgPreparedOnce(const PgPreparedOnce&) = delete;
    PgPreparedOnce& operator=(const PgPreparedOnce&) = delete;

    // Sends one statement at a time and waits for each answer. For five chairs that is BEGIN,
    // deal, course, 5 * 3 chair statements and COMMIT, 19 round trips, plus one for each level
    // that changes. A failed step only clears ok; the rest still run, so the end is always
    // reached.
    bool Settle(int32_t tableNo, int32_t gameNo, const std::vector<SeatOutcome>& outcomes,
                const DealCourse& course, std::vector<UserRecord>* updated) {
        bool ok = ok_ && Simple("BEGIN");
        PGresult* deal =
            Exec(StoreSql::InsertDeal, {"0", std::to_string(tableNo), std::to_string(gameNo), "0",
                                        std::to_string(BenchDealKey())});
        // The deal's insert gives back its new id as a row, hence PGRES_TUPLES_OK and not
        // PGRES_COMMAND_OK.
        ok &= PQresultStatus(deal) == PGRES_TUPLES_OK && PQntuples(deal) == 1;
        // Copied into a string before PQclear frees the result that PQgetvalue points into.
        // Without a row PQgetvalue would return null, which a string cannot be built from, so "0"
        // stands in.
        const std::string id = ok ? PQgetvalue(deal, 0, 0) : "0";
        PQclear(deal);
        ok &= Command(StoreSql::InsertCourse,
                      {id, std::to_string(course.banker), FinishOrderColumn(course.finishOrder),
                       MovesColumn(course.moves), HandsColumn(course.hands)});
        updated->clear();
        for (const SeatOutcome& o : outcomes) {
            ok &=
                Command(StoreSql::InsertSeat, {id, std::to_string(o.chair),
                                               std::to_string(o.user_id), std::to_string(o.units),
                                               std::to_string(o.points), std::to_string(o.silver)});
            ok &= Command(
                StoreSql::AddOutcome,
                {std::to_string(o.user_id), std::to_string(o.points), std::to_string(o.silver),
                 o.outcome > 0 ? "1" : "0", o.outcome < 0 ? "1" : "0", o.outcome == 0 ? "1" : "0",
                 std::to_string(o.seconds)});
            // Read inside the same transaction, so the row already holds the points just added and
            // the level can be worked out from them.
            PGresult* row = Exec(StoreSql::SelectUser, {std::to_string(o.user_id)});
            UserRecord r;
            if (PQresultStatus(row) == PGRES_TUPLES_OK && PQntuples(row) == 1) {
                // Results come in text format (the last argument in Exec is 0), so numbers are
                // parsed from strings. The column positions must follow the order of SelectUser's
                // columns.
                const auto at = [&](int c) { return std::atoi(PQgetvalue(row, 0, c)); };
                r.user_id = at(0);
                r.name = PQgetvalue(row, 0, 1);
                r.nickname = PQgetvalue(row, 0, 2);
                r.portrait = at(3);
                r.points = at(4);
                r.silver = at(5);
                r.level = at(6);
                r.wins = at(7);
                r.losses = at(8);
                r.draws = at(9);
                r.experience_seconds = at(10);
                r.broken = at(11);
            } else {
                ok = false;
            }
            PQclear(row);
            const int32_t level = standing::LevelForPoints(r.points);
            if (level != r.level) {
                ok &=
                    Command(StoreSql::SetLevel, {std::to_string(o.user_id), std::to_string(level)});
                r.level = level;
            }
            updated->push_back(std::move(r));
        }
        // COMMIT comes first so that it is sent even after a failure and the next BEGIN does not
        // land in an open transaction. PostgreSQL answers COMMIT of a failed transaction with a
        // rollback that still counts as PGRES_COMMAND_OK, so ok has to be checked as well.
        return Simple("COMMIT") && ok;
    }

private:
    // Prepared names belong to one session, so two baselines on different connections can both use
    // them.
    static std::string Name(StoreSql which) {
        return "b" + std::to_string(static_cast<size_t>(which));
    }
    // The pointers lead into values, which has to live until the call returns. The caller owns the
    // result and must clear it.
    PGresult* Exec(StoreSql which, const std::vector<std::string>& values) {
        std::vector<const char*> pointers;
        for (const std::string& v : values) {
            pointers.push_back(v.c_str());
        }
        return PQexecPrepared(conn_, Name(which).c_str(), static_cast<int>(values.size()),
                              pointers.data(), nullptr, nullptr, 0);
    }
    // For statements that return no rows. One that changes nothing still succeeds here, so a
    // missing user is noticed only by the read-back in Settle.
    bool Command(StoreSql which, const std::vector<std::string>& values) {
        PGresult* r = Exec(which, values);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    bool Simple(const char* sql) {
        PGresult* r = PQexec(conn_, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }

    PGconn* conn_;
    bool ok_ = true;
};

}  // namespace

bool RunPostgresBench() {
    const std::string missing = kelt::testing::CPgCluster::Missing();
    if (!missing.empty()) {
        std::printf("pg_available: 0\n");
        std::fprintf(stderr, "kelt-bench-store: no PostgreSQL: %s\n", missing.c_str());
        return true;
    }
    kelt::testing::CPgCluster cluster;
    std::string error;
    if (!cluster.Start(&error) || !cluster.CreateDatabase("store", &error) ||
        !cluster.CreateDatabase("baseline", &error)) {
        std::fprintf(stderr, "kelt-bench-store: %s\n", error.c_str());
        return false;
    }
    std::printf("pg_available: 1\n");
    CUserStore store;
    CUserStore baselineSchema;  // the baseline's database gets the same schema and users
    for (CUserStore* opening : {&store, &baselineSchema}) {
        const platform::Status opened =
            opening->Open(cluster.Url(opening == &store ? "store" : "baseline"));
        if (!opened) {
            std::fprintf(stderr, "kelt-bench-store: %s\n", opened.Reason().c_str());
            return false;
        }
    }
    bool ok = AddBenchUsers(store, 100) && AddBenchUsers(baselineSchema, 100);
    // This store was needed only to set the database up; from here on the baseline's own
    // connection settles into it.
    baselineSchema.Close();
    PgPreparedOnce baseline(cluster.Url("baseline"));

    const DealCourse course = Course();
    std::vector<UserRecord> updated;
    const auto viaStore = [&](int deal) {
        SettleOutcome settled = store.Settle(BenchDeal(deal, Outcomes(deal), course));
        updated = std::move(settled.updated);
        return settled.stored && updated.size() == 5;
    };
    const auto viaBaseline = [&](int deal) {
        return baseline.Settle(1, deal, Outcomes(deal), course, &updated) && updated.size() == 5;
    };
    TrialUs(viaStore, 0, kDealsPerTrial, ok);  // warm-up
    TrialUs(viaBaseline, 0, kDealsPerTrial, ok);
    std::vector<double> ours, theirs;
    for (int trial = 1; trial <= kTrials; ++trial) {
        // Deal numbers run on from the warm-up: it takes 0 to 299, trial 1 takes 300 to 599 and
        // trial 5 takes 1500 to 1799. Both sides settle the same numbers.
        ours.push_back(TrialUs(viaStore, trial * kDealsPerTrial, kDealsPerTrial, ok));
        theirs.push_back(TrialUs(viaBaseline, trial * kDealsPerTrial, kDealsPerTrial, ok));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double storeUs = ours[kTrials / 2], preparedUs = theirs[kTrials / 2];
    UserRecord last;
    // The baseline ran last, so updated still holds its records after the final deal. Equal points
    // and wins for the first user show that both sides did the same work. Later runs overwrite
    // updated, so this check must stay ahead of them.
    ok &= store.FindUser(100, &last) && last.points == updated[0].points &&
          last.wins == updated[0].wins;
    store.Close();

    // One server's 200 tables posting deals: on loopback, then 0.5 ms away each way.
    // groupCommit 1: each deal its own transaction (0: the store's default).
    const auto posted = [&](const std::string& target, int firstUser, int groupCommit = 0) {
        CUserStore own;
        own.SetGroupCommit(groupCommit);
        return own.Open(target) ? PostedSettlesPerS(own, kTables, firstUser, kConcurrentSeconds)
                                : 0.0;
    };
    // Runs against the same database take separate users: 10000 to 10999 here, 11000 to 11999
    // next, and the relayed runs start at 20000, since they reach this database too.
    const double oneServer = posted(cluster.Url("store"), 10000);
    const double oneServerAlone = posted(cluster.Url("store"), 11000, 1);
    kelt::loadtest::CDelayRelay relay;
    const bool relayed = relay
                             .Start("127.0.0.1", static_cast<uint16_t>(cluster.Port()),
                                    std::chrono::microseconds(500))
                             .Ok();
    const std::string far =
        "postgresql://kelt@127.0.0.1:" + std::to_string(relay.Port()) + "/store";
    // Without the relay the far figures stay 0, and the check on delayed further down fails the
    // run.
    const double delayed = relayed ? posted(far, 20000) : 0.0;
    const double delayedAlone = relayed ? posted(far, 21000, 1) : 0.0;
    double farUs = 0;
    {
        CUserStore own;
        if (relayed && own.Open(far) && AddBenchUsers(own, 30000)) {
            farUs = TrialUs(
                [&](int deal) {
                    return own.Settle(BenchDeal(deal, Outcomes(deal, 30000), course)).stored;
                },
                0, 200, ok);
        }
    }
    // The baseline's round trips, as far away: what the store paid before a deal was one.
    double farPreparedUs = 0;
    if (relayed) {
        PgPreparedOnce farBaseline("postgresql://kelt@127.0.0.1:" + std::to_string(relay.Port()) +
                                   "/baseline");
        // With 0.5 ms each way a round trip costs at least 1 ms, so a deal of 19 takes at least 19
        // ms and 50 deals about a second. That is why there are fewer deals than in the store's
        // far trial.
        farPreparedUs = TrialUs(
            [&](int deal) {
                return farBaseline.Settle(1, deal, Outcomes(deal), course, &updated) &&
                       updated.size() == 5;
            },
            0, 50, ok);
    }

    // Three servers, each with a store of its own and tables of its own, settling at once
    // into the one database.
    std::vector<double> rates(kServers, 0.0);
    std::vector<std::thread> servers;
    for (int s = 0; s < kServers; ++s) {
        // s is captured by value because the loop goes on changing it. Each thread writes only its
        // own element of rates, which is read after the joins, so no lock is needed. Users start
        // at 40000, 45000 and 50000, clear of each other's 1000.
        servers.emplace_back([&, s] {
            rates[static_cast<size_t>(s)] = posted(cluster.Url("store"), 40000 + s * 5000);
        });
    }
    for (std::thread& t : servers) {
        t.join();
    }
    double threeServers = 0;
    for (const double r : rates) {
        // Each server is checked by itself, as the sum would hide one that failed and reported 0.
        ok &= r > 0;
        threeServers += r;
    }
    ok &= oneServer > 0 && delayed > 0;
    cluster.Stop();

    // The same one server on a cluster that syncs its log (the tests' clusters do not).
    kelt::testing::CPgCluster synced;
    synced.SetSync(true);
    double syncedServer = 0, syncedAlone = 0;
    if (synced.Start(&error) && synced.CreateDatabase("store", &error)) {
        // A new cluster with an empty database, so the user ids of the first runs can be used
        // again. If it does not start, the rate stays 0 and the check below fails the run.
        syncedServer = posted(synced.Url("store"), 10000);
        syncedAlone = posted(synced.Url("store"), 11000, 1);
    }
    ok &= syncedServer > 0;

    std::printf("pg_settle_ok: %d\n", ok ? 1 : 0);
    std::printf("pg_store_settle_us: %.1f\n", storeUs);
    std::printf("pg_prepared_once_settle_us: %.1f\n", preparedUs);
    // A ratio of the two medians; below 1 the store is the faster.
    std::printf("pg_store_vs_prepared_once: %.3f\n", storeUs / preparedUs);
    // Deals one after the other: a median of 2000 us gives 500 per second.
    std::printf("pg_store_settles_per_s: %.0f\n", 1e6 / storeUs);
    std::printf("pg_far_settle_us: %.1f\n", farUs);
    std::printf("pg_far_prepared_once_settle_us: %.1f\n", farPreparedUs);
    std::printf("pg_posted_settles_per_s: %.0f\n", oneServer);
    std::printf("pg_far_posted_settles_per_s: %.0f\n", delayed);
    std::printf("pg_far_vs_loopback: %.3f\n", oneServer > 0 ? delayed / oneServer : 0.0);
    std::printf("pg_three_servers_settles_per_s: %.0f\n", threeServers);
    std::printf("pg_three_servers_vs_one: %.3f\n", oneServer > 0 ? threeServers / oneServer : 0.0);
    std::printf("pg_fsync_on_posted_settles_per_s: %.0f\n", syncedServer);
    // Set against the first cluster's loopback rate, which has the same tables and grouping but no
    // log syncing.
    std::printf("pg_fsync_on_vs_off: %.3f\n", oneServer > 0 ? syncedServer / oneServer : 0.0);
    // Group commit (the default) against each deal in a transaction of its own.
    const auto Ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("pg_one_per_commit_posted_settles_per_s: %.0f\n", oneServerAlone);
    // Above 1, sharing commits settles more deals per second. A run that failed has rate 0, and
    // Ratio then gives 0 instead of dividing by it.
    std::printf("pg_grouped_vs_one_per_commit: %.3f\n", Ratio(oneServer, oneServerAlone));
    std::printf("pg_far_one_per_commit_posted_settles_per_s: %.0f\n", delayedAlone);
    std::printf("pg_far_grouped_vs_one_per_commit: %.3f\n", Ratio(delayed, delayedAlone));
    std::printf("pg_fsync_on_one_per_commit_posted_settles_per_s: %.0f\n", syncedAlone);
    std::printf("pg_fsync_on_grouped_vs_one_per_commit: %.3f\n", Ratio(syncedServer, syncedAlone));
    return ok;
}

}  // namespace kelt::server
