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

// The steps of the schema, recorded in schema_version.
inline constexpr sqlstore::Migration kSqliteMigrations[] = {{1, kStoreSchema},
                                                            {2, kStoreAddDealKey}};
inline constexpr sqlstore::Migration kPgMigrations[] = {{1, kStorePgSchema}, {2, kStoreAddDealKey}};

// Texts by StoreSql value.
inline constexpr std::array<const char*, kStoreSqlCount> kStoreSqlTexts = {
    // InsertUser
    "INSERT INTO users (user_id, name, nickname, portrait, points, silver, level)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (user_id) DO NOTHING",
    // SelectUser
    "SELECT user_id, name, nickname, portrait, points, silver, level, wins, losses, draws,"
    " experience, broken FROM users WHERE user_id = ?1",
    // InsertDeal
    "INSERT INTO deals (table_no, game_no, flags, deal_key) VALUES (?1, ?2, ?3, ?4)"
    " RETURNING deal_id",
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
    " WHERE d.table_no = ?1 ORDER BY d.deal_id",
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
