#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sqlstore/backend.h"

namespace kelt::server {

// Every statement the store runs, in one place and in the SQL both back-ends speak. Parameters
// are numbered (?1, ?2 ...) as the store binds them; the PostgreSQL back-end writes them $1,
// $2 ....
enum class StoreSql : size_t {
    InsertUser,
    SelectUser,
    InsertDeal,
    InsertCourse,
    InsertSeat,
    AddOutcome,
    SetLevel,
    InsertPenalty,
    AddPenalty,
    AddBroken,
    PutTicket,
    SelectTicket,
    DeleteTicket,
    MoveTicket,
    SelectRoomTickets,
    SelectTableTickets,
    SelectTableDeals,
    SelectDealSeats,
    CountUserDeals,
    SelectUserDeal,
    CountDeals,
    SumPointChanges,
    CountUnbalanced,
    SelectDealByKey,
    IsSealed,
    SettleAll,
    SettleMany,
    kCount
};

inline constexpr size_t kStoreSqlCount = static_cast<size_t>(StoreSql::kCount);

// The schema, created when missing: the first migration of an SQLite store.
inline constexpr const char* kStoreSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " user_id INTEGER PRIMARY KEY, name TEXT NOT NULL, nickname TEXT NOT NULL DEFAULT '',"
    " portrait INTEGER NOT NULL DEFAULT 0, points INTEGER NOT NULL DEFAULT 0,"
    " silver INTEGER NOT NULL DEFAULT 0, level INTEGER NOT NULL DEFAULT 0,"
    " wins INTEGER NOT NULL DEFAULT 0, losses INTEGER NOT NULL DEFAULT 0,"
    " draws INTEGER NOT NULL DEFAULT 0, experience INTEGER NOT NULL DEFAULT 0,"
    " broken INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS deals ("
    " deal_id INTEGER PRIMARY KEY AUTOINCREMENT, table_no INTEGER NOT NULL,"
    " game_no INTEGER NOT NULL, flags INTEGER NOT NULL,"
    " settled_at INTEGER NOT NULL DEFAULT (strftime('%s','now')));"
    "CREATE TABLE IF NOT EXISTS deal_seats ("
    " deal_id INTEGER NOT NULL REFERENCES deals(deal_id), chair INTEGER NOT NULL,"
    " user_id INTEGER NOT NULL, units INTEGER NOT NULL, points INTEGER NOT NULL,"
    " silver INTEGER NOT NULL, PRIMARY KEY (deal_id, chair));"
    // One row a deal, written with its settlement: the moves as lines of text cost one
    // insert, and read back whole.
    "CREATE TABLE IF NOT EXISTS deal_courses ("
    " deal_id INTEGER PRIMARY KEY REFERENCES deals(deal_id), banker INTEGER NOT NULL,"
    " finish_order TEXT NOT NULL, moves TEXT NOT NULL, hands TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS deal_seats_user ON deal_seats(user_id);"
    "CREATE TABLE IF NOT EXISTS penalties ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
    " points INTEGER NOT NULL, silver INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS seat_tickets ("
    " user_id INTEGER PRIMARY KEY, room_id INTEGER NOT NULL, table_no INTEGER NOT NULL,"
    " chair_no INTEGER NOT NULL, watcher INTEGER NOT NULL, secret BLOB);";

// Stores made before tickets had secrets get the column (their tickets admit nobody until the
// hall issues them again).
inline constexpr const char* kStoreHasTicketSecrets =
    "SELECT 1 FROM pragma_table_info('seat_tickets') WHERE name = 'secret'";
inline constexpr const char* kStoreAddTicketSecrets =
    "ALTER TABLE seat_tickets ADD COLUMN secret BLOB";

// Stores made before the dealt hands were kept get their column when opened.
inline constexpr const char* kStoreHasHandsColumn =
    "SELECT 1 FROM pragma_table_info('deal_courses') WHERE name = 'hands'";
inline constexpr const char* kStoreAddHandsColumn =
    "ALTER TABLE deal_courses ADD COLUMN hands TEXT NOT NULL DEFAULT ''";

// Columns added to SQLite stores before the schema had versions: each is added once, when its
// check finds none.
inline constexpr sqlstore::ColumnFix kStoreColumnMigrations[] = {
    {kStoreHasTicketSecrets, kStoreAddTicketSecrets},
    {kStoreHasHandsColumn, kStoreAddHandsColumn},
};

// The same schema in PostgreSQL's types: the first migration of a PostgreSQL store.
inline constexpr const char* kStorePgSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " user_id INTEGER PRIMARY KEY, name TEXT NOT NULL, nickname TEXT NOT NULL DEFAULT '',"
    " portrait INTEGER NOT NULL DEFAULT 0, points INTEGER NOT NULL DEFAULT 0,"
    " silver INTEGER NOT NULL DEFAULT 0, level INTEGER NOT NULL DEFAULT 0,"
    " wins INTEGER NOT NULL DEFAULT 0, losses INTEGER NOT NULL DEFAULT 0,"
    " draws INTEGER NOT NULL DEFAULT 0, experience INTEGER NOT NULL DEFAULT 0,"
    " broken INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS deals ("
    " deal_id BIGSERIAL PRIMARY KEY, table_no INTEGER NOT NULL,"
    " game_no INTEGER NOT NULL, flags INTEGER NOT NULL,"
    " settled_at BIGINT NOT NULL DEFAULT (EXTRACT(EPOCH FROM now())::BIGINT));"
    "CREATE TABLE IF NOT EXISTS deal_seats ("
    " deal_id BIGINT NOT NULL REFERENCES deals(deal_id), chair INTEGER NOT NULL,"
    " user_id INTEGER NOT NULL, units INTEGER NOT NULL, points INTEGER NOT NULL,"
    " silver INTEGER NOT NULL, PRIMARY KEY (deal_id, chair));"
    "CREATE TABLE IF NOT EXISTS deal_courses ("
    " deal_id BIGINT PRIMARY KEY REFERENCES deals(deal_id), banker INTEGER NOT NULL,"
    " finish_order TEXT NOT NULL, moves TEXT NOT NULL, hands TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS deal_seats_user ON deal_seats(user_id);"
    "CREATE TABLE IF NOT EXISTS penalties ("
    " id BIGSERIAL PRIMARY KEY, user_id INTEGER NOT NULL,"
    " points INTEGER NOT NULL, silver INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS seat_tickets ("
    " user_id INTEGER PRIMARY KEY, room_id INTEGER NOT NULL, table_no INTEGER NOT NULL,"
    " chair_no INTEGER NOT NULL, watcher INTEGER NOT NULL, secret BYTEA);";

// Every deal carries the key its server drew for it, unique across all servers of a store: a
// settlement sent again after a lost connection finds its key taken and never counts twice.
inline constexpr const char* kStoreAddDealKey =
    "ALTER TABLE deals ADD COLUMN deal_key BIGINT;"
    "CREATE UNIQUE INDEX deals_key ON deals(deal_key);";

// The store keeps its own invariants: every deal has its key and room, five chairs 0-4 of
// five different known users whose units add up to zero, checked when its transaction
// commits; every query the server runs has its index. SQLite cannot add constraints to a
// table, so the deal tables are built anew and their rows copied (deals from before keys get
// -deal_id, never drawn). SQLite has no deferred triggers either: a deal must be in
// sealed_deals by the end of its transaction (a deferred foreign key), and only the fifth
// chair of a balanced deal puts it there. Seats are never changed once written. Deals stored
// before the check are sealed as they are (CountUnbalanced still finds them).
inline constexpr const char* kStoreSqliteInvariants =
    "ALTER TABLE deal_courses RENAME TO old_deal_courses;"
    "ALTER TABLE deal_seats RENAME TO old_deal_seats;"
    "ALTER TABLE deals RENAME TO old_deals;"
    "ALTER TABLE penalties RENAME TO old_penalties;"
    "CREATE TABLE penalties ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES users(user_id),"
    " points INTEGER NOT NULL, silver INTEGER NOT NULL);"
    "INSERT INTO penalties SELECT id, user_id, points, silver FROM old_penalties;"
    "DROP TABLE old_penalties;"
    "CREATE TABLE sealed_deals (deal_id INTEGER PRIMARY KEY);"
    "CREATE TABLE deals ("
    " deal_id INTEGER PRIMARY KEY AUTOINCREMENT"
    "  REFERENCES sealed_deals(deal_id) DEFERRABLE INITIALLY DEFERRED,"
    " room_id INTEGER NOT NULL DEFAULT 0, table_no INTEGER NOT NULL,"
    " game_no INTEGER NOT NULL, flags INTEGER NOT NULL,"
    " settled_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),"
    " deal_key INTEGER NOT NULL UNIQUE);"
    "CREATE TABLE deal_seats ("
    " deal_id INTEGER NOT NULL REFERENCES deals(deal_id),"
    " chair INTEGER NOT NULL CHECK (chair BETWEEN 0 AND 4),"
    " user_id INTEGER NOT NULL REFERENCES users(user_id), units INTEGER NOT NULL,"
    " points INTEGER NOT NULL, silver INTEGER NOT NULL, PRIMARY KEY (deal_id, chair),"
    " UNIQUE (deal_id, user_id));"
    "CREATE TABLE deal_courses ("
    " deal_id INTEGER PRIMARY KEY REFERENCES deals(deal_id), banker INTEGER NOT NULL,"
    " finish_order TEXT NOT NULL, moves TEXT NOT NULL, hands TEXT NOT NULL DEFAULT '');"
    "INSERT INTO sealed_deals (deal_id) SELECT deal_id FROM old_deals;"
    "INSERT INTO deals (deal_id, room_id, table_no, game_no, flags, settled_at, deal_key)"
    " SELECT deal_id, 0, table_no, game_no, flags, settled_at, COALESCE(deal_key, -deal_id)"
    " FROM old_deals;"
    "INSERT INTO deal_seats SELECT deal_id, chair, user_id, units, points, silver"
    " FROM old_deal_seats;"
    "INSERT INTO deal_courses SELECT deal_id, banker, finish_order, moves, hands"
    " FROM old_deal_courses;"
    "DROP TABLE old_deal_courses; DROP TABLE old_deal_seats; DROP TABLE old_deals;"
    "CREATE TRIGGER deal_seats_seal AFTER INSERT ON deal_seats"
    " WHEN (SELECT COUNT(*) = 5 AND SUM(units) = 0 FROM deal_seats"
    "  WHERE deal_id = NEW.deal_id)"
    " BEGIN INSERT INTO sealed_deals (deal_id) VALUES (NEW.deal_id); END;"
    "CREATE TRIGGER deal_seats_fixed_update BEFORE UPDATE ON deal_seats"
    " BEGIN SELECT RAISE(ABORT, 'deal seats are not changed'); END;"
    "CREATE TRIGGER deal_seats_fixed_delete BEFORE DELETE ON deal_seats"
    " BEGIN SELECT RAISE(ABORT, 'deal seats are not changed'); END;"
    "CREATE INDEX deals_table ON deals(room_id, table_no, deal_id);"
    "CREATE INDEX deal_seats_user ON deal_seats(user_id, deal_id);"
    "CREATE INDEX penalties_user ON penalties(user_id);"
    "CREATE INDEX seat_tickets_room ON seat_tickets(room_id, table_no, watcher, chair_no);";

// The same on PostgreSQL, whose deferred constraint trigger checks each deal written or whose
// seats changed at commit. settled_at is cut to whole seconds, as SQLite's is.
inline constexpr const char* kStorePgInvariants =
    "ALTER TABLE deals ADD COLUMN room_id INTEGER NOT NULL DEFAULT 0;"
    "UPDATE deals SET deal_key = -deal_id WHERE deal_key IS NULL;"
    "ALTER TABLE deals ALTER COLUMN deal_key SET NOT NULL;"
    "ALTER TABLE deals ADD CONSTRAINT deals_key UNIQUE USING INDEX deals_key;"
    "ALTER TABLE deals ALTER COLUMN settled_at"
    " SET DEFAULT (floor(EXTRACT(EPOCH FROM now())))::BIGINT;"
    "ALTER TABLE deal_seats ADD CONSTRAINT deal_seats_chair CHECK (chair BETWEEN 0 AND 4);"
    "ALTER TABLE deal_seats ADD CONSTRAINT deal_seats_user_once UNIQUE (deal_id, user_id);"
    "ALTER TABLE deal_seats ADD CONSTRAINT deal_seats_user"
    " FOREIGN KEY (user_id) REFERENCES users(user_id);"
    "ALTER TABLE penalties ADD CONSTRAINT penalties_user"
    " FOREIGN KEY (user_id) REFERENCES users(user_id);"
    "CREATE FUNCTION kelt_deal_balanced() RETURNS trigger LANGUAGE plpgsql AS $$"
    " DECLARE id BIGINT; seats BIGINT; total BIGINT;"
    " BEGIN"
    "  IF TG_OP = 'DELETE' THEN id := OLD.deal_id; ELSE id := NEW.deal_id; END IF;"
    "  SELECT COUNT(*), COALESCE(SUM(units), 0) INTO seats, total FROM deal_seats"
    "   WHERE deal_id = id;"
    "  IF seats <> 5 OR total <> 0 THEN"
    "   RAISE EXCEPTION 'deal % has % chairs adding up to %', id, seats, total"
    "    USING ERRCODE = 'check_violation';"
    "  END IF;"
    "  RETURN NULL;"
    " END $$;"
    "CREATE CONSTRAINT TRIGGER deals_balanced AFTER INSERT ON deals"
    " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kelt_deal_balanced();"
    "CREATE CONSTRAINT TRIGGER deal_seats_balanced AFTER INSERT OR UPDATE OR DELETE"
    " ON deal_seats DEFERRABLE INITIALLY DEFERRED"
    " FOR EACH ROW EXECUTE FUNCTION kelt_deal_balanced();"
    "DROP INDEX deal_seats_user;"
    "CREATE INDEX deal_seats_user ON deal_seats(user_id, deal_id);"
    "CREATE INDEX deals_table ON deals(room_id, table_no, deal_id);"
    "CREATE INDEX penalties_user ON penalties(user_id);"
    "CREATE INDEX seat_tickets_room ON seat_tickets(room_id, table_no, watcher, chair_no);"
    // A whole settlement in one statement, so that a deal costs one round trip however far
    // the database is: the deal, its course and seats, every user's outcome and level (the
    // ladder's thresholds come with the call), users locked in id order so that servers
    // settling the same players wait for each other instead of deadlocking. The updated users
    // come back by chair. A user missing is refused (the foreign key), a key taken already
    // is a duplicate.
    "CREATE FUNCTION kelt_settle(p_room INTEGER, p_table INTEGER, p_game INTEGER,"
    " p_flags INTEGER, p_key BIGINT, p_has_course INTEGER, p_banker INTEGER,"
    " p_finish TEXT, p_moves TEXT, p_hands TEXT, p_chairs INTEGER[], p_users INTEGER[],"
    " p_units INTEGER[], p_points INTEGER[], p_silver INTEGER[], p_outcomes INTEGER[],"
    " p_seconds INTEGER[], p_levels INTEGER[])"
    " RETURNS TABLE (chair INTEGER, deal_id BIGINT, user_id INTEGER, name TEXT,"
    "  nickname TEXT, portrait INTEGER, points INTEGER, silver INTEGER, level INTEGER,"
    "  wins INTEGER, losses INTEGER, draws INTEGER, experience INTEGER, broken INTEGER)"
    " LANGUAGE plpgsql AS $$"
    " DECLARE id BIGINT;"
    " BEGIN"
    "  INSERT INTO deals (room_id, table_no, game_no, flags, deal_key)"
    "   VALUES (p_room, p_table, p_game, p_flags, p_key) RETURNING deals.deal_id INTO id;"
    "  IF p_has_course <> 0 THEN"
    "   INSERT INTO deal_courses (deal_id, banker, finish_order, moves, hands)"
    "    VALUES (id, p_banker, p_finish, p_moves, p_hands);"
    "  END IF;"
    "  INSERT INTO deal_seats (deal_id, chair, user_id, units, points, silver)"
    "   SELECT id, s.c, s.u, s.n, s.p, s.s FROM unnest(p_chairs, p_users, p_units, p_points,"
    "   p_silver) AS s(c, u, n, p, s);"
    "  PERFORM 1 FROM users u WHERE u.user_id = ANY (p_users) ORDER BY u.user_id FOR UPDATE;"
    "  RETURN QUERY"
    "   WITH o AS (SELECT * FROM unnest(p_chairs, p_users, p_points, p_silver, p_outcomes,"
    "    p_seconds) AS o(c, u, p, s, r, t)),"
    "   changed AS (UPDATE users u SET points = u.points + o.p, silver = u.silver + o.s,"
    "    wins = u.wins + (o.r > 0)::INTEGER, losses = u.losses + (o.r < 0)::INTEGER,"
    "    draws = u.draws + (o.r = 0)::INTEGER, experience = u.experience + o.t,"
    "    level = GREATEST((SELECT COUNT(*) FROM unnest(p_levels) AS l(at)"
    "     WHERE l.at <= u.points + o.p)::INTEGER - 1, 0)"
    "    FROM o WHERE u.user_id = o.u RETURNING o.c, u.*)"
    "   SELECT changed.c, id, changed.user_id, changed.name, changed.nickname,"
    "    changed.portrait, changed.points, changed.silver, changed.level, changed.wins,"
    "    changed.losses, changed.draws, changed.experience, changed.broken"
    "   FROM changed ORDER BY changed.c;"
    " END $$;";

// Several deals in one statement and one transaction (group commit), each in a block of its
// own: a deal the database refuses (a key taken, a user missing, a deadlock, its units not
// adding up: checked here before it is written, as the commit's check would refuse the whole
// transaction) is rolled back alone and comes back as one row with its SQLSTATE, the others as
// kelt_settle's rows. Every deal has five chairs: the chairs' arrays are deals x 5.
inline constexpr const char* kStorePgSettleMany =
    "CREATE FUNCTION kelt_settle_many(p_rooms INTEGER[], p_tables INTEGER[],"
    " p_games INTEGER[], p_flags INTEGER[], p_keys BIGINT[], p_has_course INTEGER[],"
    " p_bankers INTEGER[], p_finish TEXT[], p_moves TEXT[], p_hands TEXT[],"
    " p_chairs INTEGER[], p_users INTEGER[], p_units INTEGER[], p_points INTEGER[],"
    " p_silver INTEGER[], p_outcomes INTEGER[], p_seconds INTEGER[], p_levels INTEGER[])"
    " RETURNS TABLE (deal INTEGER, state TEXT, chair INTEGER, deal_id BIGINT,"
    "  user_id INTEGER, name TEXT, nickname TEXT, portrait INTEGER, points INTEGER,"
    "  silver INTEGER, level INTEGER, wins INTEGER, losses INTEGER, draws INTEGER,"
    "  experience INTEGER, broken INTEGER)"
    " LANGUAGE plpgsql AS $$"
    " DECLARE a INTEGER[]; b BIGINT[]; c INTEGER[]; n TEXT[]; k TEXT[]; p INTEGER[];"
    "  q INTEGER[]; r INTEGER[]; l INTEGER[]; w INTEGER[]; x INTEGER[]; y INTEGER[];"
    "  e INTEGER[]; f INTEGER[];"
    " BEGIN"
    "  FOR i IN 1 .. COALESCE(array_length(p_keys, 1), 0) LOOP"
    "   BEGIN"
    "    IF (SELECT COALESCE(SUM(u), 1) FROM unnest(p_units[5*i-4:5*i]) AS u) <> 0 THEN"
    "     RAISE EXCEPTION 'deal % does not add up', p_keys[i] USING ERRCODE = 'check_violation';"
    "    END IF;"
    "    SELECT array_agg(s.chair ORDER BY s.chair), array_agg(s.deal_id ORDER BY s.chair),"
    "     array_agg(s.user_id ORDER BY s.chair), array_agg(s.name ORDER BY s.chair),"
    "     array_agg(s.nickname ORDER BY s.chair), array_agg(s.portrait ORDER BY s.chair),"
    "     array_agg(s.points ORDER BY s.chair), array_agg(s.silver ORDER BY s.chair),"
    "     array_agg(s.level ORDER BY s.chair), array_agg(s.wins ORDER BY s.chair),"
    "     array_agg(s.losses ORDER BY s.chair), array_agg(s.draws ORDER BY s.chair),"
    "     array_agg(s.experience ORDER BY s.chair), array_agg(s.broken ORDER BY s.chair)"
    "     INTO a, b, c, n, k, p, q, r, l, w, x, y, e, f"
    "     FROM kelt_settle(p_rooms[i], p_tables[i], p_games[i], p_flags[i], p_keys[i],"
    "      p_has_course[i], p_bankers[i], p_finish[i], p_moves[i], p_hands[i],"
    "      p_chairs[5*i-4:5*i], p_users[5*i-4:5*i], p_units[5*i-4:5*i],"
    "      p_points[5*i-4:5*i], p_silver[5*i-4:5*i], p_outcomes[5*i-4:5*i],"
    "      p_seconds[5*i-4:5*i], p_levels) AS s;"
    "    RETURN QUERY SELECT i, ''::TEXT, t.* FROM unnest(a, b, c, n, k, p, q, r, l, w, x, y,"
    "     e, f) AS t;"
    "   EXCEPTION WHEN OTHERS THEN"
    "    RETURN QUERY SELECT i, SQLSTATE::TEXT, NULL::INTEGER, NULL::BIGINT, NULL::INTEGER,"
    "     NULL::TEXT, NULL::TEXT, NULL::INTEGER, NULL::INTEGER, NULL::INTEGER, NULL::INTEGER,"
    "     NULL::INTEGER, NULL::INTEGER, NULL::INTEGER, NULL::INTEGER, NULL::INTEGER;"
    "   END;"
    "  END LOOP;"
    " END $$;";

// The steps of the schema, recorded in schema_version.
inline constexpr sqlstore::Migration kSqliteMigrations[] = {
    {1, kStoreSchema}, {2, kStoreAddDealKey}, {3, kStoreSqliteInvariants}};
inline constexpr sqlstore::Migration kPgMigrations[] = {
    {1, kStorePgSchema}, {2, kStoreAddDealKey}, {3, kStorePgInvariants}, {4, kStorePgSettleMany}};

// Texts by StoreSql value.
inline constexpr std::array<const char*, kStoreSqlCount> kStoreSqlTexts = {
    // InsertUser
    "INSERT INTO users (user_id, name, nickname, portrait, points, silver, level)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (user_id) DO NOTHING",
    // SelectUser
    "SELECT user_id, name, nickname, portrait, points, silver, level, wins, losses, draws,"
    " experience, broken FROM users WHERE user_id = ?1",
    // InsertDeal
    "INSERT INTO deals (room_id, table_no, game_no, flags, deal_key)"
    " VALUES (?1, ?2, ?3, ?4, ?5) RETURNING deal_id",
    // InsertCourse
    "INSERT INTO deal_courses (deal_id, banker, finish_order, moves, hands)"
    " VALUES (?1, ?2, ?3, ?4, ?5)",
    // InsertSeat
    "INSERT INTO deal_seats (deal_id, chair, user_id, units, points, silver)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    // AddOutcome
    "UPDATE users SET points = points + ?2, silver = silver + ?3, wins = wins + ?4,"
    " losses = losses + ?5, draws = draws + ?6, experience = experience + ?7"
    " WHERE user_id = ?1",
    // SetLevel
    "UPDATE users SET level = ?2 WHERE user_id = ?1",
    // InsertPenalty
    "INSERT INTO penalties (user_id, points, silver) VALUES (?1, ?2, ?3)",
    // AddPenalty
    "UPDATE users SET points = points + ?2, silver = silver + ?3, losses = losses + 1"
    " WHERE user_id = ?1",
    // AddBroken
    "UPDATE users SET broken = broken + 1 WHERE user_id = ?1",
    // PutTicket
    "INSERT INTO seat_tickets (user_id, room_id, table_no, chair_no, watcher, secret)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (user_id) DO UPDATE SET"
    " room_id = excluded.room_id, table_no = excluded.table_no, chair_no = excluded.chair_no,"
    " watcher = excluded.watcher, secret = excluded.secret",
    // SelectTicket
    "SELECT user_id, room_id, table_no, chair_no, watcher, secret FROM seat_tickets"
    " WHERE user_id = ?1",
    // DeleteTicket
    "DELETE FROM seat_tickets WHERE user_id = ?1",
    // MoveTicket
    "UPDATE seat_tickets SET chair_no = ?2, table_no = ?3 WHERE user_id = ?1",
    // SelectRoomTickets
    "SELECT user_id, secret, table_no, chair_no, watcher FROM seat_tickets WHERE room_id = ?1"
    " ORDER BY table_no, watcher, chair_no, user_id",
    // SelectTableTickets
    "SELECT user_id, chair_no FROM seat_tickets"
    " WHERE room_id = ?1 AND table_no = ?2 AND watcher = 0",
    // SelectTableDeals (the columns of every deal-with-course select, read by ReadDeal)
    "SELECT d.deal_id, d.table_no, d.game_no, d.flags, d.settled_at, c.banker, c.finish_order,"
    " c.moves, c.hands FROM deals d JOIN deal_courses c ON c.deal_id = d.deal_id"
    " WHERE d.room_id = ?1 AND d.table_no = ?2 ORDER BY d.deal_id",
    // SelectDealSeats
    "SELECT s.chair, s.units, s.user_id, s.points, s.silver, COALESCE(u.name, '')"
    " FROM deal_seats s LEFT JOIN users u ON u.user_id = s.user_id WHERE s.deal_id = ?1",
    // CountUserDeals: the recorded deals a user sat in
    "SELECT COUNT(*) FROM deal_seats s JOIN deal_courses c ON c.deal_id = s.deal_id"
    " WHERE s.user_id = ?1",
    // SelectUserDeal: the user's deal ?2 back from his latest
    "SELECT d.deal_id, d.table_no, d.game_no, d.flags, d.settled_at, c.banker, c.finish_order,"
    " c.moves, c.hands FROM deals d JOIN deal_courses c ON c.deal_id = d.deal_id"
    " JOIN deal_seats s ON s.deal_id = d.deal_id WHERE s.user_id = ?1"
    " ORDER BY d.deal_id DESC LIMIT 1 OFFSET ?2",
    // CountDeals
    "SELECT COUNT(*) FROM deals",
    // SumPointChanges
    "SELECT (SELECT COALESCE(SUM(points),0) FROM deal_seats WHERE user_id = ?1)"
    " + (SELECT COALESCE(SUM(points),0) FROM penalties WHERE user_id = ?1),"
    " (SELECT COALESCE(SUM(silver),0) FROM deal_seats WHERE user_id = ?1)"
    " + (SELECT COALESCE(SUM(silver),0) FROM penalties WHERE user_id = ?1)",
    // CountUnbalanced
    "SELECT (SELECT COUNT(*) FROM (SELECT deal_id FROM deal_seats GROUP BY deal_id"
    " HAVING SUM(units) <> 0 OR COUNT(*) <> 5) AS unbalanced)"
    " + (SELECT COUNT(*) FROM deals d WHERE NOT EXISTS"
    " (SELECT 1 FROM deal_seats s WHERE s.deal_id = d.deal_id))",
    // SelectDealByKey
    "SELECT deal_id FROM deals WHERE deal_key = ?1",
    // IsSealed (SQLite): the deal's chairs add up, so that its transaction can commit
    "SELECT COUNT(*) FROM sealed_deals WHERE deal_id = ?1",
    // SettleAll (PostgreSQL): the whole settlement in one statement, see kelt_settle
    "SELECT chair, deal_id, user_id, name, nickname, portrait, points, silver, level, wins,"
    " losses, draws, experience, broken FROM kelt_settle(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
    " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
    // SettleMany (PostgreSQL): several deals in one statement, see kelt_settle_many
    "SELECT deal, state, chair, deal_id, user_id, name, nickname, portrait, points, silver,"
    " level, wins, losses, draws, experience, broken FROM kelt_settle_many(?1, ?2, ?3, ?4,"
    " ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
};

inline constexpr const char* StoreSqlText(StoreSql which) {
    return kStoreSqlTexts[static_cast<size_t>(which)];
}

inline constexpr sqlstore::Schema kUserStoreSchema{
    .statements = kStoreSqlTexts,
    .versionTable = "schema_version",
    .sqliteMigrations = kSqliteMigrations,
    .postgresMigrations = kPgMigrations,
    .sqliteColumnFixes = kStoreColumnMigrations,
};

// A deal course's two text columns: the chairs as "2,0,4,1,3" and one move a line.
std::string FinishOrderColumn(const std::vector<int32_t>& chairs);
std::string MovesColumn(const std::vector<std::string>& moves);
// The dealt hands as "c,c,...;c,c,...", one group a chair.
std::string HandsColumn(const std::array<std::vector<int32_t>, 5>& hands);

}  // namespace kelt::server
