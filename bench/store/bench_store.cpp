// kelt-bench-store: settling a deal through the store against the same SQL run straight on
// SQLite with every statement prepared once. Both write to a fresh database of their own in
// WAL mode, syncing as SQLite's synchronous=NORMAL does; they alternate in trials so that both
// see the same machine. Then the store's own durable default (synchronous=FULL) against
// NORMAL, one deal at a time and with 200 tables posting deals at once (their deals share
// commits), and the same on one connection against two. Then PostgreSQL: a server of the
// benchmark's own on loopback, the same 0.5 ms away each way through a delaying relay, syncing
// its log or not, and three servers settling into it at once, each with deals grouped into
// shared commits (the default) and one deal a commit (the pg_ figures). Prints "name: value".

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/user_store.h"
#include "server/user_store_sql.h"
#include "standing/levels.h"
#include "store/bench_deals.h"
#include "store/posted_settles.h"
#include "store/postgres_bench.h"

using namespace kelt::server;
using Clock = std::chrono::steady_clock;

namespace {

// Many short trials in pairs: on a shared disk a burst of another program's writes would
// otherwise land in one side's trial only; the ratio is the median of the pairs' ratios.
constexpr int kDealsPerTrial = 100;
// An odd count gives each sorted list one true middle: index 21 / 2 = 10 has ten values on either
// side.
constexpr int kTrials = 21;
// This must equal the number of outcomes Outcomes() returns, since both settle lambdas in main
// take any other number of updated records as a failure.
constexpr int kUsers = 5;

// The baseline: one connection, the store's statements prepared once, the same steps per
// deal (a transaction, the deal, its course, then for every chair its row, the update, the
// read-back and the level).
class PreparedOnce {
public:
    explicit PreparedOnce(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kStoreSchema, nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kStoreAddDealKey, nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kStoreSqliteInvariants, nullptr, nullptr, nullptr);
        begin_ = Prepare("BEGIN IMMEDIATE");
        commit_ = Prepare("COMMIT");
        deal_ = Prepare(StoreSqlText(StoreSql::InsertDeal));
        course_ = Prepare(StoreSqlText(StoreSql::InsertCourse));
        seat_ = Prepare(StoreSqlText(StoreSql::InsertSeat));
        outcome_ = Prepare(StoreSqlText(StoreSql::AddOutcome));
        select_ = Prepare(StoreSqlText(StoreSql::SelectUser));
        level_ = Prepare(StoreSqlText(StoreSql::SetLevel));
        sqlite3_stmt* user = Prepare(StoreSqlText(StoreSql::InsertUser));
        for (int c = 0; c < kUsers; ++c) {
            sqlite3_bind_int64(user, 1, 100 + c);
            sqlite3_bind_text(user, 2, "player", -1, SQLITE_STATIC);
            sqlite3_bind_text(user, 3, "", -1, SQLITE_STATIC);
            sqlite3_bind_int64(user, 4, 0);
            sqlite3_bind_int64(user, 5, 1000);
            sqlite3_bind_int64(user, 6, 100000);
            sqlite3_bind_int64(user, 7, kelt::standing::LevelForPoints(1000));
            sqlite3_step(user);
            sqlite3_reset(user);
        }
        sqlite3_finalize(user);
    }
    ~PreparedOnce() {
        for (sqlite3_stmt* s :
             {begin_, commit_, deal_, course_, seat_, outcome_, select_, level_}) {
            sqlite3_finalize(s);
        }
        sqlite3_close_v2(db_);
    }

    bool Settle(int32_t tableNo, int32_t gameNo, const std::vector<SeatOutcome>& outcomes,
                const DealCourse& course, std::vector<UserRecord>* updated) {
        bool ok = Run(begin_);
        sqlite3_bind_int64(deal_, 1, 0);
        sqlite3_bind_int64(deal_, 2, tableNo);
        sqlite3_bind_int64(deal_, 3, gameNo);
        sqlite3_bind_int64(deal_, 4, 0);
        sqlite3_bind_int64(deal_, 5, BenchDealKey());
        ok &= sqlite3_step(deal_) == SQLITE_ROW;
        const int64_t id = sqlite3_column_int64(deal_, 0);
        sqlite3_reset(deal_);
        const std::string order = FinishOrderColumn(course.finishOrder);
        const std::string moves = MovesColumn(course.moves);
        const std::string hands = HandsColumn(course.hands);
        sqlite3_bind_int64(course_, 1, id);
        sqlite3_bind_int64(course_, 2, course.banker);
        sqlite3_bind_text(course_, 3, order.c_str(), static_cast<int>(order.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(course_, 4, moves.c_str(), static_cast<int>(moves.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(course_, 5, hands.c_str(), static_cast<int>(hands.size()),
                          SQLITE_TRANSIENT);
        ok &= Run(course_);
        updated->clear();
        for (const SeatOutcome& o : outcomes) {
            sqlite3_bind_int64(seat_, 1, id);
            sqlite3_bind_int64(seat_, 2, o.chair);
            sqlite3_bind_int64(seat_, 3, o.user_id);
            sqlite3_bind_int64(seat_, 4, o.units);
            sqlite3_bind_int64(seat_, 5, o.points);
            sqlite3_bind_int64(seat_, 6, o.silver);
            ok &= Run(seat_);
            sqlite3_bind_int64(outcome_, 1, o.user_id);
            sqlite3_bind_int64(outcome_, 2, o.points);
            sqlite3_bind_int64(outcome_, 3, o.silver);
            sqlite3_bind_int64(outcome_, 4, o.outcome > 0);
            sqlite3_bind_int64(outcome_, 5, o.outcome < 0);
            sqlite3_bind_int64(outcome_, 6, o.outcome == 0);
            sqlite3_bind_int64(outcome_, 7, o.seconds);
            ok &= Run(outcome_) && sqlite3_changes(db_) == 1;
            sqlite3_bind_int64(select_, 1, o.user_id);
            UserRecord r;
            if (sqlite3_step(select_) == SQLITE_ROW) {
                r.user_id = sqlite3_column_int(select_, 0);
                r.name = reinterpret_cast<const char*>(sqlite3_column_text(select_, 1));
                r.nickname = reinterpret_cast<const char*>(sqlite3_column_text(select_, 2));
                r.portrait = sqlite3_column_int(select_, 3);
                r.points = sqlite3_column_int(select_, 4);
                r.silver = sqlite3_column_int(select_, 5);
                r.level = sqlite3_column_int(select_, 6);
                r.wins = sqlite3_column_int(select_, 7);
                r.losses = sqlite3_column_int(select_, 8);
                r.draws = sqlite3_column_int(select_, 9);
                r.experience_seconds = sqlite3_column_int(select_, 10);
                r.broken = sqlite3_column_int(select_, 11);
            } else {
                ok = false;
            }
            sqlite3_reset(select_);
            const int32_t level = kelt::standing::LevelForPoints(r.points);
            if (level != r.level) {
                sqlite3_bind_int64(level_, 1, o.user_id);
                sqlite3_bind_int64(level_, 2, level);
                ok &= Run(level_);
                r.level = level;
            }
            updated->push_back(std::move(r));
        }
        return Run(commit_) && ok;
    }

private:
    // Returns null when the SQL does not compile. The persistent flag tells SQLite that the
    // statement will be kept and reused for a long time.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        return s;
    }
    // For statements that yield no rows: a returned row counts as failure. The reset comes after
    // success and failure alike, so the statement can be bound again; it keeps the old bindings,
    // so callers set every parameter anew.
    static bool Run(sqlite3_stmt* s) {
        const bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return done;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt *begin_ = nullptr, *commit_ = nullptr, *deal_ = nullptr, *course_ = nullptr,
                 *seat_ = nullptr, *outcome_ = nullptr, *select_ = nullptr, *level_ = nullptr;
};

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelt-bench-store-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    CUserStore store;
    store.SetSyncEveryCommit(false);  // as the baseline syncs
    if (const kelt::platform::Status opened = store.Open((dir / "store.db").string()); !opened) {
        std::fprintf(stderr, "kelt-bench-store: %s\n", opened.Reason().c_str());
        return 1;
    }
    const bool usersAdded = AddBenchUsers(store, 100);
    PreparedOnce baseline((dir / "baseline.db").string());

    const DealCourse course = Course();
    std::vector<UserRecord> updated;
    bool ok = usersAdded;
    const auto viaStore = [&](int deal) {
        SettleOutcome settled = store.Settle(BenchDeal(deal, Outcomes(deal), course));
        updated = std::move(settled.updated);
        return settled.stored && updated.size() == kUsers;
    };
    const auto viaBaseline = [&](int deal) {
        return baseline.Settle(1, deal, Outcomes(deal), course, &updated) &&
               updated.size() == kUsers;
    };
    TrialUs(viaStore, 0, kDealsPerTrial, ok);  // warm-up
    TrialUs(viaBaseline, 0, kDealsPerTrial, ok);
    std::vector<double> ours, theirs;
    for (int trial = 1; trial <= kTrials; ++trial) {
        ours.push_back(TrialUs(viaStore, trial * kDealsPerTrial, kDealsPerTrial, ok));
        theirs.push_back(TrialUs(viaBaseline, trial * kDealsPerTrial, kDealsPerTrial, ok));
    }
    std::vector<double> ratios;
    for (int i = 0; i < kTrials; ++i) {
        ratios.push_back(ours[static_cast<size_t>(i)] / theirs[static_cast<size_t>(i)]);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ratios.begin(), ratios.end());
    const double store_us = ours[kTrials / 2], prepared_us = theirs[kTrials / 2];
    // Both must have the same standing at the end, or they did not do the same work.
    UserRecord last;
    ok &= store.FindUser(100, &last) && last.points == updated[0].points &&
          last.wins == updated[0].wins;
    store.Close();

    // Syncing every commit against NORMAL: one deal after the other, and 200 tables at once.
    double syncedUs[2] = {0, 0}, postedPerS[2] = {0, 0};
    for (const bool sync : {true, false}) {
        CUserStore own;
        own.SetSyncEveryCommit(sync);
        const std::string path = (dir / (sync ? "full.db" : "normal.db")).string();
        if (!own.Open(path) || !AddBenchUsers(own, 100)) {
            ok = false;
            continue;
        }
        const auto viaOwn = [&](int deal) {
            SettleOutcome settled = own.Settle(BenchDeal(deal, Outcomes(deal), course));
            updated = std::move(settled.updated);
            return settled.stored;
        };
        syncedUs[sync ? 0 : 1] = TrialUs(viaOwn, 0, 300, ok);
        postedPerS[sync ? 0 : 1] = PostedSettlesPerS(own, 200, 1000, 2.0);
        ok &= postedPerS[sync ? 0 : 1] > 0;
    }
    // The pool's size: 200 tables posting into one connection (the default) and into two, the
    // same durable setting, on stores of their own.
    double pooledPerS[2] = {0, 0};
    for (const int connections : {1, 2}) {
        CUserStore own;
        own.SetConnections(connections);
        const std::string path = (dir / ("pool" + std::to_string(connections) + ".db")).string();
        if (!own.Open(path)) {
            ok = false;
            continue;
        }
        pooledPerS[connections - 1] = PostedSettlesPerS(own, 200, 1000, 2.0);
        ok &= pooledPerS[connections - 1] > 0;
    }
    std::filesystem::remove_all(dir);

    std::printf("settle_ok: %d\n", ok ? 1 : 0);
    std::printf("store_settle_us: %.1f\n", store_us);
    std::printf("prepared_once_settle_us: %.1f\n", prepared_us);
    std::printf("store_vs_prepared_once: %.3f\n", ratios[kTrials / 2]);
    std::printf("store_sync_full_settle_us: %.1f\n", syncedUs[0]);
    std::printf("store_sync_normal_settle_us: %.1f\n", syncedUs[1]);
    std::printf("store_sync_full_posted_settles_per_s: %.0f\n", postedPerS[0]);
    std::printf("store_sync_normal_posted_settles_per_s: %.0f\n", postedPerS[1]);
    std::printf("store_sync_full_vs_normal_posted: %.3f\n",
                postedPerS[1] > 0 ? postedPerS[0] / postedPerS[1] : 0.0);
    std::printf("store_one_connection_posted_settles_per_s: %.0f\n", pooledPerS[0]);
    std::printf("store_two_connections_posted_settles_per_s: %.0f\n", pooledPerS[1]);
    std::printf("store_two_vs_one_connection_posted: %.3f\n",
                pooledPerS[0] > 0 ? pooledPerS[1] / pooledPerS[0] : 0.0);
    ok &= RunPostgresBench();
    return ok ? 0 : 1;
}
