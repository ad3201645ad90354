/*
 * Keeps users, seat tickets and settled deals in PostgreSQL or SQLite through a pool of
 * connections. A settlement travels as a PendingDeal: PostSettle gives it a key and a deadline,
 * the pool hands batches to RunDeals, and RunDeals tries them, tells each owner the outcome once
 * and reports which deals need another try. The key makes repeating harmless, since a deal stored
 * by an earlier try is found again instead of being counted twice. Other work goes through Run,
 * which waits for its result, or PostFor, which reports to a callback. Open must succeed before
 * any of it can work.
 */
#include "server/user_store.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <numeric>
#include <sstream>
#include <thread>
#include <utility>

#include "server/store_pool.h"
#include "sqlstore/backend.h"
#include "sqlstore/statement_handle.h"
#include "standing/levels.h"

namespace kelt::server {

using sqlstore::CStatementHandle;
using sqlstore::CTransaction;
using sqlstore::Fault;
using sqlstore::StepResult;

namespace {

// Reads back what FinishOrderColumn writes: "3,0,4" gives {3, 0, 4}. Empty text gives no chairs at
// all rather than a single 0, because getline fails at once on an empty stream.
std::vector<int32_t> SplitChairs(const std::string& text) {
    std::vector<int32_t> chairs;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        chairs.push_back(std::atoi(item.c_str()));
    }
    return chairs;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Reads back HandsColumn: "1,2;;7;;" gives chair 0 the cards 1 and 2, chair 2 the card 7 and the
// others nothing. Groups missing at the end leave their hands empty, and groups past the fifth are
// ignored.
std::array<std::vector<int32_t>, 5> SplitHands(const std::string& text) {
    std::array<std::vector<int32_t>, 5> hands;
    std::istringstream in(text);
    std::string group;
    for (size_t c = 0; c < hands.size() && std::getline(in, group, ';'); ++c) {
        hands[c] = SplitChairs(group);
    }
    return hands;
}

// Bytes of exactly the secret's size, else false.
bool ReadSecret(const CStatementHandle& s, int column, SeatSecret* out) {
    const std::string bytes = s.Bytes(column);
    if (bytes.size() != out->size()) {
        return false;
    }
    std::memcpy(out->data(), bytes.data(), out->size());
    return true;
}

// A random positive 63-bit key: two servers drawing the same one is out of reach.
int64_t NewDealKey() {
    // Zero is never returned because PostSettle reads a key of 0 as "none given yet". A failed or
    // short read is drawn again, and so is a draw of 1, which the shift turns into 0. The shift
    // clears the top bit, so the cast to a signed number cannot come out negative.
    uint64_t bits = 0;
    while (bits == 0) {
        if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) {
            bits = 0;
            continue;
        }
        bits >>= 1;
    }
    return static_cast<int64_t>(bits);
}

}  // namespace

std::string FinishOrderColumn(const std::vector<int32_t>& chairs) {
    std::string text;
    for (size_t i = 0; i < chairs.size(); ++i) {
        text += (i ? "," : "") + std::to_string(chairs[i]);
    }
    return text;
}

// Each move ends with a newline, the last one too; SplitLines drops that final one without adding
// an empty move. A move must not contain a newline itself, or it would come back as two.
std::string MovesColumn(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// The separators are written for empty hands as well, so a hand's place in the text is its chair.
// With cards only at chairs 0 and 2 the text is "1,2;;7;;", always four semicolons.
std::string HandsColumn(const std::array<std::vector<int32_t>, 5>& hands) {
    std::string text;
    for (size_t c = 0; c < hands.size(); ++c) {
        text += (c ? ";" : "") + FinishOrderColumn(hands[c]);
    }
    return text;
}

std::string DescribeStoreTarget(const std::string& target) {
    return sqlstore::DescribeTarget(target);
}

namespace {

using IBackend = sqlstore::IBackend;

// How one attempt at a settlement ended.
enum class Attempt { Stored, AlreadyStored, Retry, Refused };

// The enum's numeric value is the index of the prepared statement, so the order of StoreSql and
// the order of the schema's statements must be changed together.
CStatementHandle Use(IBackend& db, StoreSql which) {
    return CStatementHandle(db.Statement(static_cast<size_t>(which)));
}

// After a failed statement: Retry when the database may take the deal on a new try.
Attempt AfterFailure(IBackend& db) {
    // Any other fault counts as final: the deal is refused and its owner gets an empty outcome,
    // since sending the same values again would not help.
    const Fault fault = db.LastFault();
    return fault == Fault::ConnectionLost || fault == Fault::Conflict ? Attempt::Retry
                                                                      : Attempt::Refused;
}

// The columns of SelectUser from `first` on.
UserRecord ReadUser(const CStatementHandle& s, int first) {
    // Twelve columns in a row. The offset lets the same reader serve SelectUser (from 0),
    // SettleAll (from 2, after chair and deal id) and SettleMany (from 4), so a column added here
    // must be added to all three results.
    UserRecord u;
    u.user_id = s.Int(first);
    u.name = s.Text(first + 1);
    u.nickname = s.Text(first + 2);
    u.portrait = s.Int(first + 3);
    u.points = s.Int(first + 4);
    u.silver = s.Int(first + 5);
    u.level = s.Int(first + 6);
    u.wins = s.Int(first + 7);
    u.losses = s.Int(first + 8);
    u.draws = s.Int(first + 9);
    u.experience_seconds = s.Int(first + 10);
    u.broken = s.Int(first + 11);
    return u;
}

// False means either that there is no such user or that the statement failed; callers that must
// tell them apart look at the last fault. *out is written only on success.
bool FindUserIn(IBackend& db, int32_t user_id, UserRecord* out) {
    CStatementHandle s = Use(db, StoreSql::SelectUser);
    if (s.Bind(1, user_id).Step() != StepResult::Row) {
        return false;
    }
    *out = ReadUser(s, 0);
    return true;
}

bool SetLevelIn(IBackend& db, int32_t user_id, int32_t level) {
    return Use(db, StoreSql::SetLevel).Bind(1, user_id).Bind(2, level).Run();
}

// A row of SelectTableDeals or SelectUserDeal.
DealRecord ReadDeal(const CStatementHandle& s) {
    DealRecord r;
    r.deal_id = s.Int64(0);
    r.table_no = s.Int(1);
    r.game_no = s.Int(2);
    r.flags = s.Int(3);
    r.settled_at = s.Int64(4);
    r.course.banker = s.Int(5);
    r.course.finishOrder = SplitChairs(s.Text(6));
    r.course.moves = SplitLines(s.Text(7));
    r.course.hands = SplitHands(s.Text(8));
    return r;
}

// Fills the seat arrays of a deal already read by ReadDeal, using its deal_id. Chairs without a
// row keep their zeros and empty names. Only Done counts as success: Step also leaves the loop on
// an error, and the seats would then be incomplete.
bool ReadDealSeatsIn(IBackend& db, DealRecord* r) {
    CStatementHandle seats = Use(db, StoreSql::SelectDealSeats);
    seats.Bind(1, r->deal_id);
    StepResult rc = StepResult::Error;
    while ((rc = seats.Step()) == StepResult::Row) {
        const int32_t chair = seats.Int(0);
        // The chair comes from the database and is used as an array index, so a row outside 0 to 4
        // is passed over.
        if (chair >= 0 && chair < static_cast<int32_t>(r->units.size())) {
            const auto k = static_cast<size_t>(chair);
            r->units[k] = seats.Int(1);
            r->users[k] = seats.Int(2);
            r->points[k] = seats.Int(3);
            r->silver[k] = seats.Int(4);
            r->names[k] = seats.Text(5);
        }
    }
    return rc == StepResult::Done;
}

// A PostgreSQL array literal of integers: "{1,-2,3}".
template <typename Field>
std::string IntArray(const std::vector<SeatOutcome>& outcomes, Field field) {
    // All the arrays built from the same outcomes keep the same order, so element i of each one
    // describes the same seat. That is what lets the database put the seats together again.
    std::string text = "{";
    for (size_t i = 0; i < outcomes.size(); ++i) {
        text += (i ? "," : "") + std::to_string(field(outcomes[i]));
    }
    return text + "}";
}

std::string LevelArray() {
    std::string text = "{";
    bool first = true;
    for (const int32_t at : standing::LevelThresholds()) {
        text += (first ? "" : ",") + std::to_string(at);
        first = false;
    }
    return text + "}";
}

// kelt_settle's and kelt_settle_many's parameters 11 to 18: the chairs' outcomes, one array a
// field, and the level ladder.
void BindSeats(CStatementHandle& s, const std::vector<SeatOutcome>& o) {
    // Built on the first call and kept for the life of the process; a ladder that changed later
    // would not reach the database.
    static const std::string levels = LevelArray();
    s.Bind(11, IntArray(o, [](const SeatOutcome& x) { return x.chair; }))
        .Bind(12, IntArray(o, [](const SeatOutcome& x) { return x.user_id; }))
        .Bind(13, IntArray(o, [](const SeatOutcome& x) { return x.units; }))
        .Bind(14, IntArray(o, [](const SeatOutcome& x) { return x.points; }))
        .Bind(15, IntArray(o, [](const SeatOutcome& x) { return x.silver; }))
        .Bind(16, IntArray(o, [](const SeatOutcome& x) { return x.outcome; }))
        .Bind(17, IntArray(o, [](const SeatOutcome& x) { return x.seconds; }))
        .Bind(18, levels);
}

// The whole deal in one statement and one round trip (kelt_settle).
Attempt SettleOncePostgres(IBackend& db, const DealSettlement& deal, bool again,
                           std::vector<UserRecord>* records, int64_t* id) {
    // Stands in for a missing course, so that parameters 7 to 10 always have a value. Parameter 6
    // tells the database whether there really is a course.
    const DealCourse empty;
    const DealCourse& course = deal.course ? *deal.course : empty;
    const auto& o = deal.outcomes;
    CStatementHandle s = Use(db, StoreSql::SettleAll);
    s.Bind(1, deal.room_id)
        .Bind(2, deal.table_no)
        .Bind(3, deal.game_no)
        .Bind(4, deal.flags)
        .Bind(5, deal.key)
        .Bind(6, deal.course ? 1 : 0)
        .Bind(7, course.banker)
        .Bind(8, FinishOrderColumn(course.finishOrder))
        .Bind(9, MovesColumn(course.moves))
        .Bind(10, HandsColumn(course.hands));
    BindSeats(s, o);
    // records runs parallel to the outcomes. The rows may come in any order, because each is put
    // in place by its chair and not by its position in the result.
    records->assign(o.size(), UserRecord{});
    size_t rows = 0;
    StepResult rc = StepResult::Error;
    while ((rc = s.Step()) == StepResult::Row) {
        const int32_t chair = s.Int(0);
        *id = s.Int64(1);
        for (size_t k = 0; k < o.size(); ++k) {
            if (o[k].chair == chair) {
                (*records)[k] = ReadUser(s, 2);
                ++rows;
            }
        }
    }
    if (rc == StepResult::Done) {
        // Each outcome must have got its updated user back. Fewer rows than outcomes, or none at
        // all, is not taken for a stored deal.
        return rows == o.size() ? Attempt::Stored : Attempt::Refused;
    }
    // A duplicate key on a repeated deal is its own earlier try, which went through. On a first
    // try the key belongs to some other deal, so this one is refused.
    if (db.LastFault() == Fault::Duplicate) {
        return again ? Attempt::AlreadyStored : Attempt::Refused;
    }
    return AfterFailure(db);
}

// The deal's statements inside a transaction the caller holds.
Attempt SettleOnceSqlite(IBackend& db, const DealSettlement& deal, bool again,
                         std::vector<UserRecord>* records, int64_t* id) {
    {
        // The deal row goes in first because it yields the id that the course and the seats refer
        // to, and because a duplicate key shows here, before any user's totals are touched.
        CStatementHandle s = Use(db, StoreSql::InsertDeal);
        if (!s.Bind(1, deal.room_id)
                 .Bind(2, deal.table_no)
                 .Bind(3, deal.game_no)
                 .Bind(4, deal.flags)
                 .Bind(5, deal.key)
                 .Row()) {
            if (db.LastFault() == Fault::Duplicate) {
                return again ? Attempt::AlreadyStored : Attempt::Refused;
            }
            return AfterFailure(db);
        }
        *id = s.Int64(0);
    }
    if (deal.course && !Use(db, StoreSql::InsertCourse)
                            .Bind(1, *id)
                            .Bind(2, deal.course->banker)
                            .Bind(3, FinishOrderColumn(deal.course->finishOrder))
                            .Bind(4, MovesColumn(deal.course->moves))
                            .Bind(5, HandsColumn(deal.course->hands))
                            .Run()) {
        return AfterFailure(db);
    }
    // Users are updated in the order of their ids, the same in every process, so that two
    // writers of the same players wait for each other instead of deadlocking.
    std::vector<size_t> order(deal.outcomes.size());
    // Sorts positions and not the outcomes themselves, so that k still points into both outcomes
    // and records. Users 40, 7 and 19 are visited as k = 1, 2, 0.
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return deal.outcomes[a].user_id < deal.outcomes[b].user_id;
    });
    records->assign(deal.outcomes.size(), UserRecord{});
    for (const size_t k : order) {
        const SeatOutcome& o = deal.outcomes[k];
        if (!Use(db, StoreSql::InsertSeat)
                 .Bind(1, *id)
                 .Bind(2, o.chair)
                 .Bind(3, o.user_id)
                 .Bind(4, o.units)
                 .Bind(5, o.points)
                 .Bind(6, o.silver)
                 .Run()) {
            return AfterFailure(db);
        }
        {
            CStatementHandle add = Use(db, StoreSql::AddOutcome);
            // The sign of the outcome becomes three counters of which exactly one is 1: a loss
            // (-1) binds 0 wins, 1 loss and 0 draws.
            if (!add.Bind(1, o.user_id)
                     .Bind(2, o.points)
                     .Bind(3, o.silver)
                     .Bind(4, o.outcome > 0 ? 1 : 0)
                     .Bind(5, o.outcome < 0 ? 1 : 0)
                     .Bind(6, o.outcome == 0 ? 1 : 0)
                     .Bind(7, o.seconds)
                     .Run()) {
                return AfterFailure(db);
            }
            if (add.Changes() != 1) {
                return Attempt::Refused;  // no such user
            }
        }
        // Stored at k, the seat's place in the outcomes, although the loop runs in order of user
        // id; the caller matches the two by position.
        UserRecord& r = (*records)[k];
        // Read after AddOutcome and in the same transaction, so r.points already includes this
        // deal. The level is worked out from these new points and written only if it moved.
        if (!FindUserIn(db, o.user_id, &r)) {
            return AfterFailure(db);
        }
        const int32_t level = standing::LevelForPoints(r.points);
        if (level != r.level) {
            if (!SetLevelIn(db, o.user_id, level)) {
                return AfterFailure(db);
            }
            r.level = level;
        }
    }
    // The database would refuse the whole transaction at commit; this deal alone is refused.
    CStatementHandle sealed = Use(db, StoreSql::IsSealed);
    if (!sealed.Bind(1, *id).Row()) {
        return AfterFailure(db);
    }
    return sealed.Int64(0) == 1 ? Attempt::Stored : Attempt::Refused;
}

// A PostgreSQL array literal of texts, each quoted: "{"a\"b","c"}".
std::string TextArray(const std::vector<std::string>& texts) {
    std::string out = "{";
    for (size_t i = 0; i < texts.size(); ++i) {
        // The quotes keep a finish order such as 3,0,4 one element despite its commas, and they
        // make an empty text the element "" instead of nothing, so the arrays stay as long as the
        // list of deals.
        out += i ? ",\"" : "\"";
        for (const char c : texts[i]) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

// Several deals of five chairs each in one statement and one transaction (kelt_settle_many):
// each deal's attempt is its own, as if it had been sent alone. `again` tells, by deal, a
// deal sent before (a duplicate key then is the earlier try, stored).
void SettleManyPostgres(IBackend& db, const std::vector<const DealSettlement*>& deals,
                        const std::vector<bool>& again, std::vector<Attempt>* attempts,
                        std::vector<std::vector<UserRecord>>* records, std::vector<int64_t>* ids) {
    const DealCourse empty;
    std::vector<SeatOutcome> seats;
    std::vector<std::string> finish, moves, hands;
    // Makes one array with a single value per deal, in the order of `deals`, which is also the
    // order that the texts and seats below follow.
    const auto Scalars = [&](auto field) {
        std::string text = "{";
        for (size_t i = 0; i < deals.size(); ++i) {
            text += (i ? "," : "") + std::to_string(field(*deals[i]));
        }
        return text + "}";
    };
    for (const DealSettlement* d : deals) {
        const DealCourse& course = d->course ? *d->course : empty;
        finish.push_back(FinishOrderColumn(course.finishOrder));
        moves.push_back(MovesColumn(course.moves));
        hands.push_back(HandsColumn(course.hands));
        // The seats of all deals lie end to end, with no mark where one deal stops. Deal i owns
        // elements 5i to 5i + 4, so deal 2 has 10 to 14. This holds only when each deal has
        // exactly five outcomes, which RunDeals checks before it calls.
        seats.insert(seats.end(), d->outcomes.begin(), d->outcomes.end());
    }
    CStatementHandle s = Use(db, StoreSql::SettleMany);
    s.Bind(1, Scalars([](const DealSettlement& d) { return d.room_id; }))
        .Bind(2, Scalars([](const DealSettlement& d) { return d.table_no; }))
        .Bind(3, Scalars([](const DealSettlement& d) { return d.game_no; }))
        .Bind(4, Scalars([](const DealSettlement& d) { return d.flags; }))
        .Bind(5, Scalars([](const DealSettlement& d) { return d.key; }))
        .Bind(6, Scalars([](const DealSettlement& d) { return d.course ? 1 : 0; }))
        .Bind(7, Scalars([](const DealSettlement& d) { return d.course ? d.course->banker : 0; }))
        .Bind(8, TextArray(finish))
        .Bind(9, TextArray(moves))
        .Bind(10, TextArray(hands));
    BindSeats(s, seats);
    // Refused is the starting point, so a deal for which no row comes back is not mistaken for a
    // stored one.
    attempts->assign(deals.size(), Attempt::Refused);
    records->assign(deals.size(), {});
    ids->assign(deals.size(), 0);
    std::vector<size_t> rows(deals.size(), 0);
    StepResult rc = StepResult::Error;
    while ((rc = s.Step()) == StepResult::Row) {
        // The database numbers the deals from 1. A 0 here becomes -1 and, once unsigned, a huge
        // number, so the single upper check below catches it too.
        const auto i = static_cast<size_t>(s.Int(0) - 1);
        if (i >= deals.size()) {
            continue;
        }
        const std::string state = s.Text(1);
        const auto& o = deals[i]->outcomes;
        // A text here is the SQLSTATE that this one deal failed with: 23505 is a unique violation,
        // meaning the key exists already; 40001 is a serialization failure and 40P01 a deadlock,
        // both worth another try. Whatever else it says refuses the deal.
        if (!state.empty()) {
            (*attempts)[i] = state == "23505"
                                 ? (again[i] ? Attempt::AlreadyStored : Attempt::Refused)
                             : state == "40001" || state == "40P01" ? Attempt::Retry
                                                                    : Attempt::Refused;
            continue;
        }
        (*records)[i].resize(o.size());
        (*ids)[i] = s.Int64(3);
        for (size_t k = 0; k < o.size(); ++k) {
            if (o[k].chair == s.Int(2)) {
                (*records)[i][k] = ReadUser(s, 4);
                ++rows[i];
            }
        }
    }
    // Rows may have arrived before the failure, but they prove nothing once the statement has
    // failed, so the attempts set from them are overwritten and all deals share one fate.
    if (rc != StepResult::Done) {
        attempts->assign(deals.size(), AfterFailure(db));  // the statement as a whole failed
        return;
    }
    for (size_t i = 0; i < deals.size(); ++i) {
        // Only deals that returned seats are judged here; those with an SQLSTATE have no rows and
        // keep the attempt set above. Four rows for five outcomes is Refused.
        if (rows[i] > 0) {
            (*attempts)[i] =
                rows[i] == deals[i]->outcomes.size() ? Attempt::Stored : Attempt::Refused;
        }
    }
}

// A deal whose earlier try went through although its answer was lost: what the store holds.
bool ReadStored(IBackend& db, const DealSettlement& deal, std::vector<UserRecord>* records,
                int64_t* id) {
    // Looks the deal up by key to recover its id, then reads the users as they are now, so their
    // totals may already include later deals. A false result does not mean the deal is absent, and
    // RunDeals therefore tries again instead of refusing.
    CStatementHandle s = Use(db, StoreSql::SelectDealByKey);
    if (!s.Bind(1, deal.key).Row()) {
        return false;
    }
    *id = s.Int64(0);
    records->clear();
    for (const SeatOutcome& o : deal.outcomes) {
        UserRecord r;
        if (!FindUserIn(db, o.user_id, &r)) {
            return false;
        }
        records->push_back(std::move(r));
    }
    return true;
}

}  // namespace

// A settlement on its way: retried under its key until stored, refused, or past its deadline.
struct CUserStore::PendingDeal {
    DealSettlement deal;
    SettleDone done;
    CStorePool<PendingDeal>::Clock::time_point deadline;
    CStorePool<PendingDeal>::Clock::time_point notBefore;
    // Must already count the running try when RunDeals is called: 1 is the first send, and from 2
    // on a duplicate key is read as this deal's own earlier try.
    int attempts = 0;
    // A try lost its connection after the deal was sent: it may be stored. Such a deal is sent
    // again under its key until the database answers (stored before, stored now, or refused),
    // past its deadline too, so that a stored deal is never told void.
    bool uncertain = false;
    // Filled by the try that stored it.
    Attempt attempt = Attempt::Retry;
    // Holds a result only once attempt is Stored. Finish moves it out, so it must not be read
    // after that.
    SettleOutcome outcome;

    // The callback is taken out of done before it is called, so GiveUp and Finish together can
    // tell the owner at most once, whichever comes first.
    void GiveUp() {
        if (done) {
            std::exchange(done, nullptr)(SettleOutcome{});
        }
    }
    void Finish() {
        if (done) {
            std::exchange(done, nullptr)(std::move(outcome));
        }
    }
};

namespace {

using Pending = CUserStore::PendingDeal;

// Sent again only under the same key: a try whose commit went through but whose answer was
// lost finds its deal stored and does not count it twice.
void TryDeal(IBackend& db, Pending& p) {
    // Leaves p.outcome alone unless the deal was stored, so partly filled records of a failed try
    // never reach the owner.
    std::vector<UserRecord> records;
    int64_t id = 0;
    const bool again = p.attempts > 1;
    p.attempt = db.IsPostgres() ? SettleOncePostgres(db, p.deal, again, &records, &id)
                                : SettleOnceSqlite(db, p.deal, again, &records, &id);
    if (p.attempt == Attempt::Stored) {
        p.outcome = SettleOutcome{true, std::move(records), id};
    }
}

// Settles a batch and tells each deal's owner its outcome: on PostgreSQL one statement after
// the other, each its own transaction; on SQLite all in one transaction (one commit for all),
// each deal in a savepoint of its own, so that a refused deal takes no other with it.
std::vector<StoreAttempt> RunDeals(IBackend& db, std::vector<Pending*>& batch) {
    // Retry is the default, so each early return below sends the whole batch round again. No owner
    // has been told anything at those points.
    std::vector<StoreAttempt> result(batch.size(), StoreAttempt::Retry);
    // An earlier run may have left Stored on a deal whose transaction was then rolled back.
    // Clearing it also makes the deals that a run does not reach read as Retry.
    for (Pending* p : batch) {
        p->attempt = Attempt::Retry;
    }
    // The joined statement sends the seats without saying how many belong to each deal, so a
    // single deal of another size sends the whole batch down the one-by-one path.
    const bool allOfFive = std::all_of(
        batch.begin(), batch.end(), [](const Pending* p) { return p->deal.outcomes.size() == 5; });
    if (db.IsPostgres() && batch.size() > 1 && allOfFive) {
        std::vector<const DealSettlement*> deals;
        std::vector<bool> again;
        for (const Pending* p : batch) {
            deals.push_back(&p->deal);
            again.push_back(p->attempts > 1);
        }
        std::vector<Attempt> attempts;
        std::vector<std::vector<UserRecord>> records;
        std::vector<int64_t> ids;
        SettleManyPostgres(db, deals, again, &attempts, &records, &ids);
        // Asked right after the statement and before anything else uses the connection, since
        // ReadStored further down may run new statements on it.
        const bool lost = db.AnswerLost();
        for (size_t i = 0; i < batch.size(); ++i) {
            Pending& p = *batch[i];
            p.attempt = attempts[i];
            if (p.attempt == Attempt::Stored) {
                p.outcome = SettleOutcome{true, std::move(records[i]), ids[i]};
            } else if (p.attempt == Attempt::Retry) {
                // Only ever switched on: a later try that fails in a plain way does not undo the
                // chance that an earlier one was stored.
                p.uncertain |= lost;
            }
        }
    } else if (db.IsPostgres()) {
        for (size_t i = 0; i < batch.size(); ++i) {
            TryDeal(db, *batch[i]);
            if (batch[i]->attempt == Attempt::Retry) {
                batch[i]->uncertain |= db.AnswerLost();
                break;  // the connection is gone: the rest wait for the next try
            }
        }
    } else {
        // One transaction for the batch. On an early return tx goes without a commit and takes all
        // the deals' writes back, which is why they may all be tried again.
        CTransaction tx(db);
        if (!tx.ok()) {
            return result;
        }
        // A deal alone needs no savepoint: if it is not stored, the transaction is rolled back
        // (when tx goes) and nothing of it stays.
        const bool alone = batch.size() == 1;
        bool commit = true;
        for (Pending* p : batch) {
            if (!alone && !db.Exec("SAVEPOINT deal")) {
                return result;
            }
            TryDeal(db, *p);
            // ROLLBACK TO undoes the deal's writes but leaves the savepoint in place, so RELEASE
            // must follow for a failed deal as well as for a stored one; otherwise the savepoints
            // would pile up. If either command fails, the state of the batch is unclear and it is
            // all rolled back.
            if (alone) {
                commit = p->attempt == Attempt::Stored;
            } else if ((p->attempt != Attempt::Stored && !db.Exec("ROLLBACK TO deal")) ||
                       !db.Exec("RELEASE deal")) {
                return result;
            }
        }
        // The deals stand or fall with this commit. After a lost connection or a conflict they all
        // go round again; after any other fault they are all given up, even those whose own
        // statements succeeded.
        if (commit && !tx.Commit()) {
            const bool retry = AfterFailure(db) == Attempt::Retry;
            for (size_t i = 0; i < batch.size(); ++i) {
                if (!retry) {
                    batch[i]->GiveUp();
                    result[i] = StoreAttempt::Done;
                }
            }
            return result;
        }
    }
    // Owners are told only from here on, when the SQLite transaction has been committed or has
    // gone with its scope. Telling them inside the loop above could announce a deal that the
    // commit then loses.
    for (size_t i = 0; i < batch.size(); ++i) {
        Pending& p = *batch[i];
        if (p.attempt == Attempt::AlreadyStored) {
            // The key is known to be in the store, so a failed read here must lead to another try
            // and not to a refusal, which would tell the owner that a stored deal was void.
            p.outcome.stored = ReadStored(db, p.deal, &p.outcome.updated, &p.outcome.deal_id);
            p.attempt = p.outcome.stored ? Attempt::Stored : Attempt::Retry;
        }
        switch (p.attempt) {
            case Attempt::Stored:
                p.Finish();
                result[i] = StoreAttempt::Done;
                break;
            case Attempt::Refused:
                p.GiveUp();
                result[i] = StoreAttempt::Done;
                break;
            default:
                result[i] = StoreAttempt::Retry;
                p.attempt = Attempt::Retry;
                break;
        }
    }
    return result;
}

// The back-ends' own pool sizes: PostgreSQL a few connections, each a round trip in flight;
// SQLite writes one at a time anyway and answers in microseconds: one connection, whose ready
// settlements go in one transaction.
constexpr int kPostgresConnections = 8;
// A lone connection also means that SQLite deals are never settled side by side by this store; a
// higher number set through SetConnections gives that up.
constexpr int kSqliteConnections = 1;
// Ready settlements written in one transaction at most.
constexpr size_t kSqliteBatch = 32;
constexpr size_t kPostgresBatch = 16;

}  // namespace

CUserStore::CUserStore() = default;
CUserStore::~CUserStore() {
    Close();
}

// Zero, or a negative number, which is raised to zero, leaves the choice to the back-end's
// default. The value is read in Open, so it has no effect on a store that is already open.
// SetGroupCommit follows the same rules for the batch size.
void CUserStore::SetConnections(int connections) {
    connections_ = std::max(0, connections);
}

void CUserStore::SetGroupCommit(int deals) {
    groupCommit_ = std::max(0, deals);
}

void CUserStore::SetSyncEveryCommit(bool sync) {
    // Read in Open only, where it selects the durability setting sent to each connection.
    syncEveryCommit_ = sync;
}

bool CUserStore::IsOpen() const {
    return pool_ && pool_->Running();
}

// The pool is stopped before it is destroyed, and pool_ is then null, which Run, PostFor and
// PostSettle take as closed. Calling it again does nothing more, so both Open and the destructor
// may call it freely.
void CUserStore::Close() {
    if (pool_) {
        pool_->Stop();
        pool_.reset();
    }
    description_ = "closed";
}

std::string CUserStore::Describe() {
    return description_;
}

void CUserStore::SetRetryBound(int milliseconds) {
    // PostSettle reads this once per deal, so deals already on their way keep the deadline they
    // were given.
    retryBoundMs_ = milliseconds;
}

// Opens one connection through OpenStore, adds the rest, sets durability on each and starts the
// pool last. A failure on the way returns before pool_ exists, so the store stays closed and the
// connections made so far are dropped. An earlier store is closed first, even if the new target
// then fails.
platform::Status CUserStore::Open(const std::string& target) {
    Close();
    auto opened = sqlstore::OpenStore(target, kUserStoreSchema);
    if (!opened) {
        return opened.GetStatus();
    }
    std::unique_ptr<IBackend> first = std::move(opened).Value();
    const bool postgres = first->IsPostgres();
    // An explicit number wins: 3 gives 3 connections on either back-end. With 0, PostgreSQL gets 8
    // and SQLite 1.
    const int wanted = connections_ > 0 ? connections_
                       : postgres       ? kPostgresConnections
                                        : kSqliteConnections;
    description_ = first->Describe();
    std::vector<std::unique_ptr<IBackend>> connections;
    connections.push_back(std::move(first));
    while (static_cast<int>(connections.size()) < wanted) {
        std::unique_ptr<IBackend> more = sqlstore::MakeBackend(target, kUserStoreSchema);
        if (platform::Status connected = more->Connect(); !connected) {
            return connected;
        }
        connections.push_back(std::move(more));
    }
    // Without syncing, PostgreSQL answers a commit before its log is on disk, so a crash of the
    // server may lose the last commits, though never half of one. The null pointer means nothing
    // is sent and PostgreSQL keeps its configured setting.
    const char* durability =
        postgres ? (syncEveryCommit_ ? nullptr : "SET synchronous_commit = off")
                 : (syncEveryCommit_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // Both settings belong to a session and not to the database, so setting only the first
    // connection would leave the others with different durability.
    for (auto& connection : connections) {
        if (durability && !connection->Exec(durability)) {
            return platform::Status::Fail(connection->LastError());
        }
    }
    pool_ = std::make_unique<CStorePool<PendingDeal>>();
    const size_t batch = groupCommit_ > 0 ? static_cast<size_t>(groupCommit_)
                         : postgres       ? kPostgresBatch
                                          : kSqliteBatch;
    pool_->Start(std::move(connections), RunDeals, batch);
    return {};
}

// Waits for the work, which is why callers may capture locals and out pointers by reference. The
// result is false when the store is closed, when the pool has no connection to give (db is null)
// or when the work itself fails.
bool CUserStore::Run(const std::function<bool(IBackend&)>& work, int64_t key) {
    bool ok = false;
    if (!pool_) {
        return false;
    }
    pool_->Call([&](IBackend* db) { ok = db && work(*db); }, key);
    return ok;
}

void CUserStore::PostFor(int32_t user_id, std::function<bool(IBackend&)> work, Stored done) {
    // done is copied into the job and not moved, because it is needed again below if the pool will
    // not take the job. Inside the job it is called on whichever thread runs the work.
    const auto run = [work = std::move(work), done](IBackend* db) {
        const bool ok = db && work(*db);
        if (done) {
            done(ok);
        }
    };
    // A job that is not accepted reports false at once, on the caller's own thread, so a caller
    // must not hold a lock that its callback needs.
    if (!pool_ || !pool_->Post(run, user_id)) {
        if (done) {
            done(false);
        }
    }
}

bool CUserStore::Reachable() const {
    return pool_ && pool_->Running() && pool_->Reachable();
}

bool CUserStore::EnsureUser(const UserRecord& initial, UserRecord* out) {
    return Run([&](IBackend& db) {
        // The level is derived from the starting points; initial.level is not used.
        if (!Use(db, StoreSql::InsertUser)
                 .Bind(1, initial.user_id)
                 .Bind(2, initial.name)
                 .Bind(3, initial.nickname)
                 .Bind(4, initial.portrait)
                 .Bind(5, initial.points)
                 .Bind(6, initial.silver)
                 .Bind(7, standing::LevelForPoints(initial.points))
                 .Run()) {
            return false;
        }
        // Read back from the database instead of copying initial, so *out shows the row as it is
        // really stored, with its level and counters.
        UserRecord stored;
        if (!FindUserIn(db, initial.user_id, &stored)) {
            return false;
        }
        if (out) {
            *out = std::move(stored);
        }
        return true;
    });
}

bool CUserStore::FindUser(int32_t user_id, UserRecord* out) {
    return Run([&](IBackend& db) { return FindUserIn(db, user_id, out); });
}

// The waiting form of PostSettle. The callback refers to a promise on this stack, which lives long
// enough because get() returns only after the callback has set it. It must not be called from a
// settlement's callback: that runs inside RunDeals and would hold up its own batch.
SettleOutcome CUserStore::Settle(DealSettlement deal) {
    std::promise<SettleOutcome> promise;
    std::future<SettleOutcome> future = promise.get_future();
    PostSettle(std::move(deal),
               [&promise](SettleOutcome outcome) { promise.set_value(std::move(outcome)); });
    return future.get();
}

void CUserStore::PostSettle(DealSettlement deal, SettleDone done) {
    PendingDeal pending;
    // The key is fixed here, before the first try, so that all later tries carry the same one. A
    // key the caller set is kept, which lets him send the same deal under it again.
    if (deal.key == 0) {
        deal.key = NewDealKey();
    }
    pending.deal = std::move(deal);
    pending.done = std::move(done);
    // May be tried at once. The deadline counts from the same moment: a bound of 5000 gives the
    // deal five seconds from now.
    pending.notBefore = CStorePool<PendingDeal>::Clock::now();
    pending.deadline = pending.notBefore + std::chrono::milliseconds(retryBoundMs_.load());
    // With the store closed the callback runs here, before PostSettle returns, and gets an empty
    // outcome.
    if (!pool_) {
        pending.GiveUp();
        return;
    }
    pool_->PostItem(std::move(pending));
}

namespace {

// The penalty's own row, the user's totals and his level change together or not at all: each
// return before the commit lets tx go, which rolls everything back.
bool ApplyPenaltyIn(IBackend& db, int32_t user_id, int32_t points, int32_t silver,
                    UserRecord* updated) {
    CTransaction tx(db);
    if (!tx.ok() ||
        !Use(db, StoreSql::InsertPenalty).Bind(1, user_id).Bind(2, points).Bind(3, silver).Run()) {
        return false;
    }
    {
        CStatementHandle add = Use(db, StoreSql::AddPenalty);
        // A user id that matches no row is no error to SQL, so the number of changed rows has to
        // be checked too; otherwise a penalty would be recorded for nobody.
        if (!add.Bind(1, user_id).Bind(2, points).Bind(3, silver).Run() || add.Changes() != 1) {
            return false;
        }
    }
    UserRecord r;
    if (!FindUserIn(db, user_id, &r)) {
        return false;
    }
    // Worked out from the points after the penalty, so the level can fall as well as rise.
    r.level = standing::LevelForPoints(r.points);
    if (!SetLevelIn(db, user_id, r.level) || !tx.Commit()) {
        return false;
    }
    // Handed over only after the commit, so the caller never sees totals that were rolled back.
    if (updated) {
        *updated = std::move(r);
    }
    return true;
}

bool AddBrokenIn(IBackend& db, int32_t user_id) {
    return Use(db, StoreSql::AddBroken).Bind(1, user_id).Run();
}

bool RemoveTicketIn(IBackend& db, int32_t user_id) {
    return Use(db, StoreSql::DeleteTicket).Bind(1, user_id).Run();
}

bool MoveTicketIn(IBackend& db, int32_t user_id, int32_t table_no, int32_t chair_no) {
    // The statement takes the chair as parameter 2 and the table as parameter 3, the reverse of
    // the order in this function's arguments.
    return Use(db, StoreSql::MoveTicket).Bind(1, user_id).Bind(2, chair_no).Bind(3, table_no).Run();
}

}  // namespace

bool CUserStore::ApplyPenalty(int32_t user_id, int32_t points, int32_t silver,
                              UserRecord* updated) {
    // Shares ApplyPenaltyIn with PostPenalty and differs only in waiting and in returning the
    // updated record. The user's id goes along as the pool's key, as it does in the posted form.
    return Run([&](IBackend& db) { return ApplyPenaltyIn(db, user_id, points, silver, updated); },
               user_id);
}

bool CUserStore::AddBrokenConnection(int32_t user_id) {
    return Run([&](IBackend& db) { return AddBrokenIn(db, user_id); }, user_id);
}

void CUserStore::PostBrokenConnection(int32_t user_id) {
    // No callback is given, so a failure to count the broken connection goes unreported.
    PostFor(user_id, [user_id](IBackend& db) { return AddBrokenIn(db, user_id); }, {});
}

void CUserStore::PostRemoveSeatTicket(int32_t user_id, Stored done) {
    PostFor(
        user_id, [user_id](IBackend& db) { return RemoveTicketIn(db, user_id); }, std::move(done));
}

void CUserStore::PostMoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no,
                                    Stored done) {
    // Captured by value, because this call has usually returned by the time the job runs;
    // references to the parameters would dangle.
    PostFor(
        user_id, [=](IBackend& db) { return MoveTicketIn(db, user_id, table_no, chair_no); },
        std::move(done));
}

void CUserStore::PostPenalty(int32_t user_id, int32_t points, int32_t silver, Stored done) {
    PostFor(
        user_id, [=](IBackend& db) { return ApplyPenaltyIn(db, user_id, points, silver, nullptr); },
        std::move(done));
}

bool CUserStore::PutSeatTicket(const SeatTicket& t) {
    return Run(
        [&](IBackend& db) {
            return Use(db, StoreSql::PutTicket)
                .Bind(1, t.user_id)
                .Bind(2, t.room_id)
                .Bind(3, t.table_no)
                .Bind(4, t.chair_no)
                .Bind(5, t.watcher)
                .BindBytes(6, t.secret)
                .Run();
        },
        t.user_id);
}

bool CUserStore::FindSeatTicket(int32_t user_id, SeatTicket* out) {
    return Run([&](IBackend& db) {
        CStatementHandle s = Use(db, StoreSql::SelectTicket);
        if (s.Bind(1, user_id).Step() != StepResult::Row) {
            return false;
        }
        out->user_id = s.Int(0);
        out->room_id = s.Int(1);
        out->table_no = s.Int(2);
        out->chair_no = s.Int(3);
        out->watcher = s.Int(4);
        // ReadSecret leaves its target untouched when the size is wrong, and *out may still hold
        // another ticket's secret from the caller, so it is cleared. The ticket itself still
        // counts as found.
        if (!ReadSecret(s, 5, &out->secret)) {
            out->secret = {};
        }
        return true;
    });
}

bool CUserStore::RemoveSeatTicket(int32_t user_id) {
    return Run([&](IBackend& db) { return RemoveTicketIn(db, user_id); }, user_id);
}

bool CUserStore::MoveSeatTicket(int32_t user_id, int32_t table_no, int32_t chair_no) {
    return Run([&](IBackend& db) { return MoveTicketIn(db, user_id, table_no, chair_no); },
               user_id);
}

bool CUserStore::TableTicketHolders(int32_t room_id, int32_t table_no,
                                    std::array<int32_t, 5>* users) {
    // Cleared before the query, so a chair without a ticket reads 0 and nothing is left over from
    // an earlier call, even if the store is closed.
    users->fill(0);
    return Run([&](IBackend& db) {
        CStatementHandle s = Use(db, StoreSql::SelectTableTickets);
        s.Bind(1, room_id).Bind(2, table_no);
        StepResult rc = StepResult::Row;
        while ((rc = s.Step()) == StepResult::Row) {
            const int32_t chair = s.Int(1);
            if (chair >= 0 && chair < 5) {
                (*users)[static_cast<size_t>(chair)] = s.Int(0);
            }
        }
        // False means the rows broke off early; the array may then be partly filled and must not
        // be taken for the whole table.
        return rc == StepResult::Done;
    });
}

bool CUserStore::RoomSeatSecrets(int32_t room_id, std::vector<SeatSecretEntry>* out) {
    out->clear();
    std::vector<SeatTicket> tickets;
    if (!RoomSeatTickets(room_id, &tickets)) {
        return false;
    }
    for (const SeatTicket& t : tickets) {
        // Tickets whose secret was missing or had the wrong size come out of RoomSeatTickets
        // cleared and are left out here, so the result can be shorter than the list of tickets.
        if (t.secret != SeatSecret{}) {
            out->push_back({t.user_id, t.secret});
        }
    }
    return true;
}

bool CUserStore::RoomSeatTickets(int32_t room_id, std::vector<SeatTicket>* out) {
    out->clear();
    return Run([&](IBackend& db) {
        CStatementHandle s = Use(db, StoreSql::SelectRoomTickets);
        s.Bind(1, room_id);
        StepResult rc = StepResult::Row;
        while ((rc = s.Step()) == StepResult::Row) {
            SeatTicket t;
            t.user_id = s.Int(0);
            t.room_id = room_id;
            if (!ReadSecret(s, 1, &t.secret)) {
                t.secret = {};
            }
            t.table_no = s.Int(2);
            t.chair_no = s.Int(3);
            t.watcher = s.Int(4);
            out->push_back(t);
        }
        return rc == StepResult::Done;
    });
}

bool CUserStore::TableDeals(int32_t room_id, int32_t table_no, std::vector<DealRecord>* out) {
    out->clear();
    return Run([&](IBackend& db) {
        StepResult rc = StepResult::Error;
        {
            // The block ends this statement before the seats are read, so the connection is not
            // asked to run SelectDealSeats in the middle of an open result.
            CStatementHandle s = Use(db, StoreSql::SelectTableDeals);
            s.Bind(1, room_id).Bind(2, table_no);
            while ((rc = s.Step()) == StepResult::Row) {
                out->push_back(ReadDeal(s));
            }
        }
        if (rc != StepResult::Done) {
            return false;
        }
        for (DealRecord& r : *out) {
            if (!ReadDealSeatsIn(db, &r)) {
                return false;
            }
        }
        return true;
    });
}

// The count is filled in before the deal is looked for, so with `back` too large the result is
// false but *count still tells how many deals there are. A negative `back` is turned away first
// and leaves *count alone.
bool CUserStore::UserDeal(int32_t user_id, int32_t back, DealRecord* out, int32_t* count) {
    if (back < 0) {
        return false;
    }
    return Run([&](IBackend& db) {
        {
            CStatementHandle total = Use(db, StoreSql::CountUserDeals);
            if (total.Bind(1, user_id).Step() != StepResult::Row) {
                return false;
            }
            if (count) {
                *count = total.Int(0);
            }
        }
        {
            CStatementHandle s = Use(db, StoreSql::SelectUserDeal);
            if (s.Bind(1, user_id).Bind(2, back).Step() != StepResult::Row) {
                return false;
            }
            *out = ReadDeal(s);
        }
        // If the seats cannot be read the result is false although *out already holds the deal's
        // own columns, so the caller must not use it then.
        return ReadDealSeatsIn(db, out);
    });
}

int64_t CUserStore::CountDeals() {
    return Count(StoreSql::CountDeals);
}

bool CUserStore::SumPointChanges(int32_t user_id, int64_t* points, int64_t* silver) {
    return Run([&](IBackend& db) {
        CStatementHandle s = Use(db, StoreSql::SumPointChanges);
        if (s.Bind(1, user_id).Step() != StepResult::Row) {
            return false;
        }
        *points = s.Int64(0);
        *silver = s.Int64(1);
        return true;
    });
}

int64_t CUserStore::CountUnbalancedDeals() {
    return Count(StoreSql::CountUnbalanced);
}

int64_t CUserStore::Count(StoreSql query) {
    // Stays -1 if the store is closed or no connection can be had, so a caller can tell a failure
    // from a true count of 0. The lambda's own result is of no interest, because the answer
    // travels through count.
    int64_t count = -1;
    Run([&](IBackend& db) {
        CStatementHandle s = Use(db, query);
        count = s.Step() == StepResult::Row ? s.Int64(0) : -1;
        return true;
    });
    return count;
}

}  // namespace kelt::server
