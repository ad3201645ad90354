// The lobby with a real game server and real halls on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "lobby/login_throttle.h"
#include "lobby/wire/lobby_codes.h"
#include "lobby/wire/tls.h"
#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "platform/profile.h"
#include "platform/text_utils.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"
#include "server/server_config.h"
#include "server/user_store.h"
#include "support/process_figures.h"
#include "support/status_assert.h"
#include "test_seat.h"

namespace kelt::lobby::testing {
namespace {

using wire::Envelope;

// Fixture that gives each test its own lobby, game server and store through platform_. The helpers
// work from two sides: through a test client's connection they see what the lobby tells halls, and
// through the database file they see what the server has stored. Many tests compare the two, above
// all by the seat secret, which the lobby hands to the hall and the server keeps in its ticket.
class LobbyE2ETest : public ::testing::Test {
protected:
    // The room count comes last because the server has to dial the lobby and announce its room
    // first. A failed ASSERT here makes gtest skip the test body, so the bodies can count on a
    // lobby with one listed room. Waiting also creates the account "probe", so that name is taken
    // when a body begins.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        ASSERT_TRUE(platform_.StartServer(&error)) << error;
        ASSERT_TRUE(WaitForRooms(1)) << "the server's room never reached the lobby";
    }

    // The sessions a stopped lobby kept for its restart, gone: its halls log in again.
    void ForgetSessions() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((platform_.Dir() + "lobby.db").c_str(), &db), SQLITE_OK);
        // An EXPECT, not an ASSERT: a failed delete is reported, yet the function goes on and
        // closes the handle below. The caller stops the lobby beforehand and starts it afterwards,
        // so the new lobby finds the rows already gone.
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM account_tokens WHERE kind = 2", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // Registers first and falls back to a log-in when the name is taken, with a password derived
    // from the name. The same call therefore serves for a new account and for one that an earlier
    // call made, even across a lobby restart. Failures are EXPECTs, so a client is returned even
    // if it is not logged in. Logging in a name again ends its older session.
    std::unique_ptr<CTestLobbyClient> LoggedIn(const std::string& name) {
        auto c = std::make_unique<CTestLobbyClient>(platform_.LobbyPort(), platform_.Fingerprint());
        std::string why;
        EXPECT_TRUE(c->Connect(&why)) << why;
        const int code = c->Register(name, "pw-of-" + name);
        EXPECT_TRUE(code == 0 || (code == kReplyNameTaken && c->Login(name, "pw-of-" + name) == 0))
            << name << ": " << code;
        return c;
    }

    // Send returns the request's number and ReplyTo waits for the answer to that number. No
    // answer, or an answer of another kind such as a refusal code, gives an empty result, which
    // callers must not take for a lobby without rooms.
    std::optional<wire::RoomList> Rooms(CTestLobbyClient& c) {
        Envelope e;
        e.mutable_list_rooms();
        const auto answer = c.ReplyTo(c.Send(e));
        return answer && answer->has_room_list() ? std::optional(answer->room_list())
                                                 : std::nullopt;
    }

    // Waits (bounded) until the lobby lists n rooms.
    bool WaitForRooms(int n, int seconds = 10) {
        // This logs in as "probe" on every call and so ends an earlier session of that name. A
        // test that keeps its own client across a call to this helper needs another name for it,
        // as "probe2" below.
        auto probe = LoggedIn("probe");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const auto rooms = Rooms(*probe);
            // The count must match exactly, so WaitForRooms(0) waits for a room to disappear just
            // as WaitForRooms(1) waits for one to come. A missing answer counts as not yet and is
            // asked for again.
            if (rooms && rooms->rooms_size() == n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Gives the code of the next plain reply to that request, or -1 when none comes or the answer
    // is of another kind. It serves for any request answered with a code, not just sitting down,
    // and may be called again with the same number when a request gets several replies, as a seat
    // that is refused after it was granted.
    static int SitCode(CTestLobbyClient& c, uint32_t request) {
        const auto r = c.ReplyTo(request);
        return r && r->has_reply() ? r->reply().code() : -1;
    }

    // Only sends and returns the request's number; the answer is fetched with SitCode. Keeping the
    // two apart lets a test have requests of two halls under way at once. For a watcher the chair
    // is that of the player he watches, and his own entry in the roster carries the same chair
    // number.
    static uint32_t SendSit(CTestLobbyClient& c, int table, int chair, bool watch = false,
                            int32_t room = 1) {
        Envelope e;
        if (watch) {
            e.mutable_watch()->set_room_id(room);
            e.mutable_watch()->set_table_no(table);
            e.mutable_watch()->set_chair_no(chair);
        } else {
            e.mutable_sit()->set_room_id(room);
            e.mutable_sit()->set_table_no(table);
            e.mutable_sit()->set_chair_no(chair);
        }
        return c.Send(e);
    }

    // The next roster that fits (those before it are passed over), within the time.
    static std::optional<wire::TableRoster> RosterWhere(
        CTestLobbyClient& c, const std::function<bool(const wire::TableRoster&)>& fits,
        int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Waits in slices of 200 ms so that the deadline is checked between them; the last
            // slice may run a little past it. A roster that does not fit is used up, so a later
            // call cannot find it again: tests must wait for states in the order in which they
            // happen.
            const auto r = c.WaitFor(Envelope::kTableRoster, 200);
            if (r && fits(r->table_roster())) {
                return r->table_roster();
            }
        }
        return std::nullopt;
    }
    // The pointer leads into the roster passed in and is good only as long as that roster lives,
    // so callers keep the roster in a variable of their own. Null means the user is not at the
    // table, which some tests wait for.
    static const wire::SeatHolder* SeatOf(const wire::TableRoster& r, int32_t userId) {
        for (const auto& s : r.seats()) {
            if (s.user_id() == userId) {
                return &s;
            }
        }
        return nullptr;
    }
    // The next roster that shows the client at the given chair.
    static std::optional<wire::TableRoster> RosterShowing(CTestLobbyClient& c, int32_t userId,
                                                          int chair) {
        // The user and the chair must both match. Watchers are listed among the seats too, so this
        // finds a watcher at the chair he watches as well as a player sitting there.
        return RosterWhere(c, [&](const wire::TableRoster& r) {
            const auto* s = SeatOf(r, userId);
            return s != nullptr && s->chair_no() == chair;
        });
    }
    // One table of a room as the lobby lists it to halls.
    static std::optional<wire::TableSummary> TableListed(CTestLobbyClient& c, int table,
                                                         int32_t room = 1) {
        Envelope list;
        list.mutable_list_tables()->set_room_id(room);
        c.Send(list);
        const auto tables = c.WaitFor(Envelope::kRoomTables);
        // Tables are found by position, so the list must be longer than the table's number: in a
        // room of two tables, table 1 passes and table 2 gives an empty result. That same result
        // stands for no list at all, and polling callers simply ask again.
        if (!tables || tables->room_tables().tables_size() <= table) {
            return std::nullopt;
        }
        return tables->room_tables().tables(table);
    }
    static bool RosterShows(CTestLobbyClient& c, int32_t userId, int chair) {
        return RosterShowing(c, userId, chair).has_value();
    }

    // The seat secret the server's store holds for the user.
    std::string StoredSecret(int32_t userId) {
        // Opens the store anew for each call and so reads what the file holds at that moment. An
        // empty string stands for a user without a ticket and also for a store that did not open;
        // where a test expects an empty secret, its other checks have to show that the store was
        // there.
        server::CUserStore store;
        server::SeatTicket ticket;
        if (!store.Open(platform_.Database()) || !store.FindSeatTicket(userId, &ticket)) {
            return {};
        }
        return std::string(ticket.secret.begin(), ticket.secret.end());
    }

    // Runs SQL on the server's store past the server, as another program would.
    bool ServerStoreExec(const char* sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open(platform_.Database().c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        // The close runs on both outcomes, because sqlite3_open usually leaves a handle to be
        // closed even when it fails, and closing a null handle does nothing. The SQL may hold
        // several statements separated by semicolons, which sqlite3_exec runs in turn until one
        // fails.
        sqlite3_close(db);
        return ok;
    }

    // Five test halls that sat at one table through the lobby, and their players' connections
    // to the room's server, entered with the secrets the lobby gave them.
    struct SeatedFive {
        // The three lists run in parallel, indexed by the chair at which each player first sat
        // down. A room that moves its players does not change these indexes, so after a move the
        // index is no longer the chair.
        std::vector<std::unique_ptr<CTestLobbyClient>> halls;
        std::vector<server::testing::TestEntry> games;
        std::vector<int32_t> users;
    };
    // Takes the chairs in order, and each player goes through log-in, sit-down, roster and game
    // entry before the next begins. The result goes through a pointer because ASSERT needs a
    // function returning void. A failed ASSERT leaves only this helper, so callers must check
    // HasFatalFailure before using the lists, which may then be short.
    void SeatFive(int32_t room, int table, const std::string& prefix, SeatedFive* out) {
        for (int c = 0; c < 5; ++c) {
            out->halls.push_back(LoggedIn(prefix + std::to_string(c)));
            CTestLobbyClient& hall = *out->halls.back();
            out->users.push_back(hall.userId);
            ASSERT_EQ(SitCode(hall, SendSit(hall, table, c, false, room)), kReplyOk);
            // The reply to the sit-down carries just a code. The seat secret comes with the roster
            // that shows the player at his chair, so the game server cannot be entered before that
            // roster is here.
            const auto roster = RosterShowing(hall, hall.userId, c);
            ASSERT_TRUE(roster);
            const std::string& secret = roster->seat_secret();
            out->games.push_back(server::testing::EnterAtSeat(
                platform_.ServerPort(room), std::vector<uint8_t>(secret.begin(), secret.end()),
                {table, c, false, hall.userId, room}));
            ASSERT_TRUE(out->games.back().answered) << c;
            ASSERT_EQ(out->games.back().code, protocol::GE_ENTER_OK) << c;
        }
    }
    // The chair is both the index into the lists and the chair named in the request, so this holds
    // only while the players sit where SeatFive put them. The result says whether the message was
    // sent, not whether the server accepted it; that shows in the rosters that follow.
    static bool PressStart(SeatedFive& five, int32_t room, int table, int chair) {
        protocol::SeatRequest start;
        start.seat = {five.users[static_cast<size_t>(chair)], room, table, chair};
        return five.games[static_cast<size_t>(chair)].client->Send(protocol::GR_START_GAME,
                                                                   start.Encode());
    }

    // Clients and stores that are local to a test body are gone before this member, since gtest
    // destroys the fixture after the body has returned.
    CLobbyPlatform platform_;
};

TEST_F(LobbyE2ETest, FiveHallsPlayWholeDealsWhileASixthWatches) {
    const std::vector<std::string> names = {"北风", "east", "south", "west", "中原"};
    for (int chair = 0; chair < 5; ++chair) {
        platform_.StartHall(names[static_cast<size_t>(chair)], {"--chair", std::to_string(chair)});
    }
    server::CUserStore store;
    std::string error;
    ASSERT_TRUE(test::Ok(store.Open(platform_.Database())));
    // Polls the store the server writes to, so the number is that of settled deals, whatever the
    // halls show. It reads the count once more after the loop, so a deal that settles right at the
    // deadline still counts.
    const auto waitDeals = [&](int64_t n, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (store.CountDeals() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return store.CountDeals() >= n;
    };
    ASSERT_TRUE(waitDeals(1, 30)) << "no deal settled";
    // The watcher starts only after a deal has settled, when chair 3 is sure to have a player: the
    // lobby refuses to let anyone watch an empty chair.
    auto& watcher = platform_.StartHall("looker", {"--watch", "--chair", "3"});
    ASSERT_TRUE(waitDeals(3, 30)) << "settled: " << store.CountDeals();
    std::map<int32_t, std::string> secrets;  // of every seat, as the server holds them
    // The lobby's account ids start at 100000, and ten of them cover the accounts made so far.
    // Those without a ticket, such as the probe, give an empty secret and are left out, which
    // leaves the five players and the watcher.
    for (int32_t id = 100000; id < 100010; ++id) {
        if (const std::string secret = StoredSecret(id); !secret.empty()) {
            secrets[id] = secret;
        }
    }
    ASSERT_EQ(secrets.size(), 6u);
    // The lobby restarts mid-game: the deals go on, the server tells the new lobby the seats
    // it holds, and the halls, logging in again, find their seats still theirs.
    EXPECT_EQ(platform_.StopLobby(), 0);
    ASSERT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    const int64_t atRestart = store.CountDeals();
    // Asks for ten deals in all and for at least three after the count was taken at the restart.
    // With 4 deals at that point it waits for 10; with 9 it waits for 12, so deals from before the
    // restart cannot meet the condition alone.
    ASSERT_TRUE(waitDeals(std::max<int64_t>(10, atRestart + 3), 40))
        << "settled: " << store.CountDeals();
    ASSERT_TRUE(WaitForRooms(1));
    auto probe = LoggedIn("probe2");
    // Players are listed as chairs and watchers only as a number, so both are checked. The server
    // reports its seats and the halls log in again at their own pace, hence the repeated asking
    // below.
    const auto seatedAgain = [&] {
        const auto table = TableListed(*probe, 0);
        return table && table->chairs_size() == 5 && table->watchers() == 1;
    };
    bool again = false;
    for (int i = 0; i < 100 && !again; ++i) {
        again = seatedAgain();
        if (!again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(again) << "five players and the watcher are back in the restarted lobby";
    for (const auto& [id, secret] : secrets) {
        EXPECT_EQ(StoredSecret(id), secret) << "user " << id << " kept the seat he held";
    }
    // The lobby's accounts are the store's users: ids from the lobby, results from the deals.
    std::set<std::string> seen;
    // Taken before the users are read, while the table is still playing, so it is a lower mark:
    // users read later may already have results of further deals.
    const int64_t deals = store.CountDeals();
    for (int32_t id = 100000; id < 100010; ++id) {
        server::UserRecord u;
        if (!store.FindUser(id, &u)) {
            continue;
        }
        seen.insert(u.name);
        server::SeatTicket ticket;
        ASSERT_TRUE(store.FindSeatTicket(id, &ticket)) << u.name;
        if (u.name == "looker") {
            EXPECT_EQ(ticket.watcher, 1);
            EXPECT_EQ(ticket.chair_no, 3);
            EXPECT_EQ(u.wins + u.losses + u.draws, 0);
            continue;
        }
        int64_t points = 0;
        int64_t silver = 0;
        ASSERT_TRUE(store.SumPointChanges(id, &points, &silver));
        EXPECT_EQ(u.points, points) << u.name;
        // The balance must be 10000 plus the sum of the recorded changes. Changes that add up to
        // -350, for example, must leave 9650. Silver taken or given outside a settled deal would
        // show as a difference here.
        EXPECT_EQ(u.silver, 10000 + silver) << u.name;
        // One result fewer than the count is allowed, and more is fine because the deals go on.
        // With 12 deals counted, a player needs at least 11 wins, losses and draws together.
        EXPECT_GE(u.wins + u.losses + u.draws, deals - 1) << u.name;
    }
    // Comparing whole sets also shows who must be absent: the probes logged in to the lobby but
    // never sat down, and the server's store does not know them.
    EXPECT_EQ(seen, (std::set<std::string>{"北风", "east", "south", "west", "中原", "looker"}));
    EXPECT_EQ(store.CountUnbalancedDeals(), 0);
    EXPECT_TRUE(watcher.process.IsRunning()) << "the watcher's hall kept its seat";
}

// The halls show the players' standing as the deals leave it, not as it was when they sat down.
TEST_F(LobbyE2ETest, RostersCarryTheStandingTheSettledDealsLeft) {
    for (int chair = 0; chair < 5; ++chair) {
        platform_.StartHall("standing" + std::to_string(chair), {"--chair", std::to_string(chair)});
    }
    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform_.Database())));
    // 600 rounds of 50 ms give the first deal at least 30 seconds to settle.
    for (int i = 0; i < 600 && store.CountDeals() < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(store.CountDeals(), 1) << "no deal settled";
    auto onlooker = LoggedIn("onlooker");
    // Watching is what brings the table's rosters to this client, and it takes no chair from the
    // five players. The first deal has settled by now, so chair 0 has a player to watch.
    ASSERT_EQ(SitCode(*onlooker, SendSit(*onlooker, 0, 0, true)), kReplyOk);
    const bool played = RosterWhere(
                            *onlooker,
                            [](const wire::TableRoster& r) {
                                // Each comparison adds 0 or 1, so the sum reaches 5 only when
                                // every player has at least one result and one second of
                                // experience in the same roster. The onlooker is in the roster too
                                // and is left out by his watcher mark.
                                int players = 0;
                                for (const auto& s : r.seats()) {
                                    players += !s.watcher() &&
                                               s.wins() + s.losses() + s.draws() >= 1 &&
                                               s.experience_seconds() >= 1;
                                }
                                return players == 5;
                            },
                            30000)
                            .has_value();
    EXPECT_TRUE(played) << "no roster with the results of a settled deal";
}

// Five players sit through the lobby and enter the server with the secrets it gave them.
TEST_F(LobbyE2ETest, TheServerTellsReadyMarksDealsAndTheSeatsItEnds) {
    using namespace kelt::protocol;
    SeatedFive five;
    SeatFive(1, 1, "ready-", &five);
    // SeatFive's ASSERTs return from SeatFive alone. Without this check the test would go on and
    // index lists that may hold fewer than five entries.
    if (HasFatalFailure()) {
        return;
    }
    auto& halls = five.halls;
    auto& games = five.games;
    const auto& users = five.users;
    const auto pressStart = [&](int c) { return PressStart(five, 1, 1, c); };
    // The player at chair 0 does the acting below, and this client at chair 4 does most of the
    // looking. What it receives shows that the news reached the whole table and not just the hall
    // it concerns.
    CTestLobbyClient& other = *halls[4];

    // One player presses start: his mark reaches the table's halls and the room's list.
    ASSERT_TRUE(pressStart(0));
    const auto marked = RosterWhere(other, [&](const wire::TableRoster& r) {
        const auto* s = SeatOf(r, users[0]);
        return s != nullptr && s->ready();
    });
    ASSERT_TRUE(marked) << "no roster with the ready mark";
    EXPECT_FALSE(marked->playing());
    for (const auto& s : marked->seats()) {
        // Checks both directions at once: the player who pressed has the mark and the other four
        // do not. The room's list below is a separate message and gets the same check by chair
        // number.
        EXPECT_EQ(s.ready(), s.user_id() == users[0]) << s.name();
    }
    auto listed = TableListed(other, 1);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->chairs_size(), 5);
    for (const auto& chair : listed->chairs()) {
        EXPECT_EQ(chair.ready(), chair.chair_no() == 0) << chair.name();
    }
    EXPECT_FALSE(listed->playing());

    // Everyone ready: the deal starts and the marks are gone.
    for (int c = 1; c < 5; ++c) {
        ASSERT_TRUE(pressStart(c));
    }
    // Rosters with two, three or four ready marks may come before this one and are passed over, as
    // the table is not yet playing in them.
    const auto dealing = RosterWhere(other, [](const wire::TableRoster& r) { return r.playing(); });
    ASSERT_TRUE(dealing) << "no roster of the running deal";
    for (const auto& s : dealing->seats()) {
        EXPECT_FALSE(s.ready()) << s.name();
    }
    listed = TableListed(other, 1);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->playing());

    // A player leaves inside the game, forcing his way out of the deal: the server ends his
    // ticket, and the lobby frees his chair and tells the halls.
    EventRecord leave{users[0], 1, 1, 0, 0, 1, 0, users[0], "test"};
    int32_t code = 0;
    ASSERT_TRUE(games[0].client->Request(GR_LEAVE_GAME, leave.Encode(), &code, nullptr));
    EXPECT_EQ(code, GE_OK);
    // The leaver hears of it through his own message, on his hall's connection. The others learn
    // it from the next roster without him, which is why the two are awaited on different clients.
    const auto released = halls[0]->WaitFor(Envelope::kSeatReleased);
    ASSERT_TRUE(released) << "his hall hears that his seat is gone";
    EXPECT_EQ(released->seat_released().table_no(), 1);
    const auto without = RosterWhere(
        other, [&](const wire::TableRoster& r) { return SeatOf(r, users[0]) == nullptr; });
    ASSERT_TRUE(without) << "the others get the table without him";
    EXPECT_EQ(without->seats_size(), 4);
    EXPECT_FALSE(without->playing()) << "the deal ended with his leaving";
    EXPECT_TRUE(StoredSecret(users[0]).empty());
    listed = TableListed(other, 1);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->chairs_size(), 4);
    for (const auto& chair : listed->chairs()) {
        EXPECT_NE(chair.chair_no(), 0);
    }
    // Sitting down at the same chair shows that nothing of the old seat is left: neither the chair
    // nor the player still counts as taken.
    EXPECT_EQ(SitCode(*halls[0], SendSit(*halls[0], 1, 0)), kReplyOk)
        << "he is free to sit down again";
}

// A random-seat room moves its players before each deal; the lobby follows them to their new
// chairs, where their tickets now are.
TEST_F(LobbyE2ETest, ARandomSeatRoomsMovesReachTheLobby) {
    std::string error;
    ASSERT_TRUE(
        platform_.StartServer({2, "随机房间", 2, {{"RandomSeats", "1"}, {"Seed", "7"}}}, &error))
        << error;
    ASSERT_TRUE(WaitForRooms(2));
    SeatedFive five;
    SeatFive(2, 1, "moved-", &five);
    if (HasFatalFailure()) {
        return;
    }
    for (int c = 0; c < 5; ++c) {
        // Players move only when the deal starts, so while the buttons are pressed each one is
        // still at the chair he sat down at and the index is right.
        ASSERT_TRUE(PressStart(five, 2, 1, c));
    }
    const auto dealing =
        RosterWhere(*five.halls[0], [](const wire::TableRoster& r) { return r.playing(); });
    ASSERT_TRUE(dealing) << "no roster of the running deal";
    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform_.Database())));
    // The server's tables write the moved tickets without waiting: the store follows soon.
    const auto TicketAt = [&store](int32_t user, int32_t chair, server::SeatTicket* ticket) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Reads the ticket again every 20 ms while it still names another chair, for at most five
        // seconds. The roster can arrive before the store has the move, so a single read here
        // could still see the old chair.
        while (store.FindSeatTicket(user, ticket) && ticket->chair_no != chair &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ticket->chair_no == chair;
    };
    int moved = 0;
    for (int c = 0; c < 5; ++c) {
        const int32_t user = five.users[static_cast<size_t>(c)];
        const auto* seat = SeatOf(*dealing, user);
        server::SeatTicket ticket;
        ASSERT_TRUE(seat != nullptr) << c;
        EXPECT_TRUE(TicketAt(user, seat->chair_no(), &ticket))
            << "the lobby shows him where he sits";
        EXPECT_EQ(ticket.table_no, 1);
        // Counts the players who are no longer at the chair they chose: one who sat down at chair
        // 2 and is dealt in at chair 4 adds one.
        moved += seat->chair_no() != c ? 1 : 0;
    }
    // Without at least one move the checks above would pass in a room that never moved anyone. The
    // fixed Seed in the server's settings keeps this result the same from run to run.
    EXPECT_GT(moved, 0) << "this seed moves players";
    const auto listed = TableListed(*five.halls[0], 1, 2);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->chairs_size(), 5);
    // No waiting is needed here, since TicketAt has already seen each player's ticket arrive at
    // its new chair. This compares the room's list, the lobby's other view of the table, with the
    // same tickets.
    for (const auto& chair : listed->chairs()) {
        server::SeatTicket ticket;
        ASSERT_TRUE(store.FindSeatTicket(chair.user_id(), &ticket));
        EXPECT_EQ(chair.chair_no(), ticket.chair_no) << chair.name();
    }
}

// A restarted lobby knows no sessions, but its server tells it the seats it holds when it
// dials in: a user who logs in again afterwards is at his chair at once, one who logged in
// before takes it back by asking for it, both with the secret they had; a seat nobody takes
// back is freed after SeatKeepSeconds.
TEST_F(LobbyE2ETest, ARestartedLobbyLearnsTheSeatsFromItsServer) {
    std::map<std::string, int> chairs = {{"early", 0}, {"late", 1}, {"leaver", 3}};
    std::map<std::string, int32_t> ids;
    std::map<std::string, std::string> secrets;
    // The ids and secrets are kept outside the loop because each client is gone at the end of its
    // round. No log-out is sent, so the lobby treats the seats as held by halls that may come
    // back, and the server keeps the tickets.
    for (const auto& [name, chair] : chairs) {
        auto hall = LoggedIn(name);
        ids[name] = hall->userId;
        ASSERT_EQ(SitCode(*hall, SendSit(*hall, 0, chair)), kReplyOk);
        const auto roster = RosterShowing(*hall, hall->userId, chair);
        ASSERT_TRUE(roster) << name;
        secrets[name] = roster->seat_secret();
    }  // the halls' connections break
    // Written before the restart so that the new lobby starts with it. Four seconds is well below
    // the ten that chairsTaken waits, so the freeing of the abandoned seat falls within that wait.
    platform::WritePrivateProfileString("LOBBY", "SeatKeepSeconds", "4",
                                        platform_.Dir() + "lobby.ini");
    // The server goes down too, so the lobby first runs without any room. That makes it possible
    // to log "early" in before the seats are known and "late" in after them.
    EXPECT_EQ(platform_.StopServer(), 0);
    EXPECT_EQ(platform_.StopLobby(), 0);
    std::string error;
    ASSERT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    auto early = LoggedIn("early");  // before the server is back
    EXPECT_EQ(SitCode(*early, SendSit(*early, 0, 0)), kReplyNoSuchRoom);
    ASSERT_TRUE(platform_.StartServer(&error)) << error;  // on the same store
    ASSERT_TRUE(WaitForRooms(1));
    auto probe = LoggedIn("probe-after");
    // Waits for the set of taken chairs to be exactly the expected one, so a chair too many fails
    // as well as one too few. The set is cleared in every round; without that, a chair freed in
    // the meantime would stay in it and {0, 1} could not be reached after {0, 1, 3}.
    const auto chairsTaken = [&](std::set<int> expected) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::set<int> taken;
        while (std::chrono::steady_clock::now() < end) {
            taken.clear();
            if (const auto table = TableListed(*probe, 0)) {
                for (const auto& chair : table->chairs()) {
                    taken.insert(chair.chair_no());
                }
            }
            if (taken == expected) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // From here on the clock matters: both returning players must be back at their chairs within
    // the 4 seconds that seats are kept, or their chairs would be freed like the leaver's.
    EXPECT_TRUE(chairsTaken({0, 1, 3})) << "the tables came back with the server";

    auto late = LoggedIn("late");
    // He has asked for nothing since logging in. The lobby already knew his seat at that moment
    // and sends the roster by itself. "early" logged in when no room was known and therefore has
    // to ask for his chair below.
    const auto lateRoster = RosterShowing(*late, ids["late"], 1);
    ASSERT_TRUE(lateRoster) << "logged in again, he is at his chair";
    EXPECT_EQ(lateRoster->seat_secret(), secrets["late"]) << "the secret the server holds";
    EXPECT_EQ(SitCode(*late, SendSit(*late, 0, 1)), kReplyOk) << "his own chair, asked again";
    EXPECT_EQ(SitCode(*early, SendSit(*early, 0, 0)), kReplyOk) << "he takes his chair back";
    const auto earlyRoster = RosterShowing(*early, ids["early"], 0);
    ASSERT_TRUE(earlyRoster);
    EXPECT_EQ(earlyRoster->seat_secret(), secrets["early"]);
    // Shows that a seat taken back is closed to others: the probe is a different user and is
    // refused at chair 1.
    EXPECT_EQ(SitCode(*probe, SendSit(*probe, 0, 1)), kReplyChairTaken);

    EXPECT_TRUE(chairsTaken({0, 1})) << "the seat nobody took back is freed";
    EXPECT_TRUE(StoredSecret(ids["leaver"]).empty()) << "and its ticket removed";
    EXPECT_EQ(StoredSecret(ids["early"]), secrets["early"]);
    EXPECT_EQ(StoredSecret(ids["late"]), secrets["late"]);
}

// A restarted lobby takes up the sessions it had, without a password: the hall is told the
// session was restored and finds its seat again once the server is back. A session that was
// logged out stays ended.
TEST_F(LobbyE2ETest, ARestartedLobbyTakesSessionsUpWithoutPasswords) {
    auto keeper = LoggedIn("keeper");
    ASSERT_EQ(SitCode(*keeper, SendSit(*keeper, 0, 2)), kReplyOk);
    ASSERT_TRUE(RosterShowing(*keeper, keeper->userId, 2));
    auto leaver = LoggedIn("leaver");
    Envelope logout;
    logout.mutable_logout();
    ASSERT_TRUE(leaver->ReplyTo(leaver->Send(logout)));
    // Both tokens are copied while the clients are still at hand. One belongs to a session that
    // was merely cut off, the other to one that was logged out, and that is the difference the
    // restarted lobby must still know.
    const std::string kept = keeper->token;
    const std::string ended = leaver->token;
    // Closing the connection is not a log-out: this session and its seat remain, to be taken up
    // again with the token.
    keeper->Close();
    leaver->Close();
    EXPECT_EQ(platform_.StopLobby(), 0);
    std::string error;
    ASSERT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    // Connects and presents a token instead of a name and password. The answer is handed back as
    // it came, because one caller expects a session and the other a plain refusal code.
    const auto resume = [&](CTestLobbyClient& c, const std::string& token) {
        std::string why;
        EXPECT_TRUE(c.Connect(&why)) << why;
        Envelope e;
        e.mutable_resume()->set_token(token);
        return c.ReplyTo(c.Send(e));
    };
    CTestLobbyClient back(platform_.LobbyPort(), platform_.Fingerprint());
    const auto session = resume(back, kept);
    ASSERT_TRUE(session && session->has_session());
    EXPECT_EQ(session->session().user_id(), keeper->userId);
    EXPECT_TRUE(session->session().restored());
    back.userId = session->session().user_id();
    // The session comes back at once, but the seat is known only after the server has dialled the
    // new lobby. RosterShowing's ten seconds cover that delay.
    EXPECT_TRUE(RosterShowing(back, back.userId, 2)) << "his seat, once the server is back";
    CTestLobbyClient gone(platform_.LobbyPort(), platform_.Fingerprint());
    const auto refused = resume(gone, ended);
    ASSERT_TRUE(refused && refused->has_reply());
    EXPECT_EQ(refused->reply().code(), kReplyNotLoggedIn) << "a logged-out session stays ended";
}

// The computer players a hall asked for are learnt from the server too: after a lobby restart
// the hall asks for them again and is given the same ones, still playing.
TEST_F(LobbyE2ETest, AHallsComputerPlayersKeepTheirChairsThroughALobbyRestart) {
    auto& hall = platform_.StartHall("hostess", {"--table", "1", "--chair", "0", "--bots"});
    server::CUserStore store;
    std::string error;
    ASSERT_TRUE(test::Ok(store.Open(platform_.Database())));
    const auto waitDeals = [&](int64_t n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (store.CountDeals() < n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return store.CountDeals() >= n;
    };
    ASSERT_TRUE(waitDeals(2)) << "settled: " << store.CountDeals();
    std::vector<int32_t> seated;
    for (int c = 1; c < 5; ++c) {
        // The id follows from fixed numbers and the chair: c = 1 gives 900010006 and c = 4 gives
        // 900010009. The hall's own player has chair 0 and an ordinary account id, so he is looked
        // up separately.
        seated.push_back(900000000 + 1 * 10000 + 1 * 5 + c);  // the lobby's computer players
    }
    // Account ids are given out as accounts are made, and the fixture's probe has made one before,
    // so the hall's player is found by his name in the store.
    for (int32_t id = 100000; id < 100005; ++id) {
        server::UserRecord u;
        if (store.FindUser(id, &u) && u.name == "hostess") {
            seated.push_back(id);
        }
    }
    std::map<int32_t, std::string> secrets;
    for (int32_t id : seated) {
        secrets[id] = StoredSecret(id);
        ASSERT_FALSE(secrets[id].empty()) << id;
    }
    ASSERT_EQ(secrets.size(), 5u);
    // The hall writes a computer player's seat file whenever the lobby hands it the seat.
    const std::string seatFile = hall.dir + "seats/" + std::to_string(seated[0]) + ".ini";
    const auto written = [&] {
        // Starts zeroed, so a file that does not exist gives a time of 0, which the check below
        // reports. The nanoseconds are kept so that a rewrite within the same second still shows
        // as a change.
        struct stat st {};
        ::stat(seatFile.c_str(), &st);
        return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const auto before = written();
    ASSERT_NE(before.first, 0) << seatFile;
    EXPECT_EQ(platform_.StopLobby(), 0);
    ASSERT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    const int64_t atRestart = store.CountDeals();
    ASSERT_TRUE(WaitForRooms(1));
    auto probe = LoggedIn("probe-bots");
    bool full = false;
    for (int i = 0; i < 100 && !full; ++i) {
        const auto table = TableListed(*probe, 1);
        full = table && table->chairs_size() == 5;
        if (!full) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(full) << "the table's five chairs are known again";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Also stops when the hall has quit, as the file would not be written any more; the test then
    // fails without waiting out the 15 seconds.
    while (written() == before && hall.process.IsRunning() &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(written(), before) << "the hall, logged in again, was given its players back";
    EXPECT_TRUE(waitDeals(atRestart + 3)) << "the table plays on";
    // Unchanged secrets mean that the tickets survived the restart. Players seated afresh would
    // have been given new ones.
    for (const auto& [id, secret] : secrets) {
        EXPECT_EQ(StoredSecret(id), secret) << "user " << id << " kept his chair";
    }
    EXPECT_TRUE(hall.process.IsRunning()) << "the hall plays on with them";
}

// A hall logging in again after a lobby restart (its session forgotten) is told to wait
// (others' failed log-ins slowed its address down): it waits, logs in and keeps its seat, its
// client playing on.
TEST_F(LobbyE2ETest, AHallToldToWaitWhileLoggingInAgainKeepsItsSeat) {
    auto& hall = platform_.StartHall("steady", {"--chair", "2"});
    // Counts how often a text occurs in the hall's output, from the beginning in every round.
    // Asking for two occurrences picks out a repeated event: "logged in as steady" comes once at
    // the start, and the second one can only be the log-in after the restart.
    const auto said = [&](const std::string& text, int times, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int n = 0;
        while (std::chrono::steady_clock::now() < end) {
            const std::string out = hall.Output();
            n = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
                ++n;
            }
            if (n >= times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(said("seated at room 1 table 0 chair 2", 1, 15)) << hall.Output();
    const std::string secret = StoredSecret(hall.UserId());
    EXPECT_EQ(platform_.StopLobby(), 0);
    ForgetSessions();
    ASSERT_EQ(::kill(hall.process.Pid(), SIGSTOP), 0);  // it comes back once the address is slow
    std::string error;
    // The outcome is kept and asserted only after SIGCONT. An ASSERT here would leave the test
    // while the hall process is still stopped. The connection below is handled in the same way.
    const bool started = platform_.StartLobbyAgain(&error);
    CTestLobbyClient other(platform_.LobbyPort(), platform_.Fingerprint());
    std::string why;
    const bool connected = started && other.Connect(&why);
    // Failed log-ins from the hall's address: past the free ones each doubles its wait, to 2 s.
    for (int i = 0; connected && i < 5; ++i) {
        // The first three attempts, 0 to 2, run without a pause. Attempt 3 waits 1.2 first delays
        // and attempt 4 waits 2.4, each a fifth longer than the delay then in force. An attempt
        // made too early would be refused as one too many instead of being judged as a wrong
        // password.
        if (i >= 3) {
            std::this_thread::sleep_for(CLoginThrottle::kFirstDelay * (i - 2) * 1.2);
        }
        EXPECT_EQ(other.Login("intruder", "not-the-password"), kReplyWrongPassword) << i;
    }
    ::kill(hall.process.Pid(), SIGCONT);
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(connected) << why;
    EXPECT_TRUE(said("too many failed log-ins", 1, 10)) << hall.Output();
    // The hall's output must show the refusal first and the second log-in after it, so the hall
    // waited and tried again by itself rather than giving up.
    EXPECT_TRUE(said("logged in as steady", 2, 15)) << hall.Output();
    EXPECT_TRUE(hall.process.IsRunning()) << hall.Output();
    auto probe = LoggedIn("probe");
    const auto table = TableListed(*probe, 0);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->chairs_size(), 1);
    EXPECT_EQ(table->chairs(0).user_id(), hall.UserId()) << "his chair is still his";
    EXPECT_EQ(StoredSecret(hall.UserId()), secret);
}

// A hall killed outright takes its clients along, the user's and the computer players: each
// sees the hall link hang up and ends at once, without an exit report (nobody is left to read
// one).
TEST_F(LobbyE2ETest, AKilledHallsClientsEndWithIt) {
    auto& hall = platform_.StartHall("hostess", {"--table", "1", "--chair", "0", "--bots"});
    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform_.Database())));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (store.CountDeals() < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(store.CountDeals(), 1) << "the table never played";
    // Collected while the hall is alive: once it is dead its children get another parent and could
    // no longer be found through it. The five are the hall's own player and the four computer
    // players.
    const std::vector<pid_t> clients = test::ChildrenNamed(hall.process.Pid(), "kelt-bot");
    ASSERT_EQ(clients.size(), 5u);
    std::vector<int32_t> users = {hall.UserId()};
    for (int c = 1; c < 5; ++c) {
        users.push_back(900000000 + 1 * 10000 + 1 * 5 + c);  // the lobby's computer players
    }
    // Past each client's one check a second after its start: from now on only the link's
    // hang-up can end them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // SIGKILL cannot be caught, so the hall has no chance to tell its clients anything. What ends
    // them must come from the broken link itself.
    hall.process.Kill(SIGKILL);
    ASSERT_TRUE(hall.process.Wait(2000));
    // The hang-up is seen at once; the margin is for a loaded machine.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto running = [&] {
        return std::count_if(clients.begin(), clients.end(), test::ProcessRuns);
    };
    while (running() > 0 && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(running(), 0) << "clients outlived their hall";
    // Reached because the check above is an EXPECT: clients that did outlive the hall are killed
    // here, so a failed run leaves no processes behind.
    for (pid_t pid : clients) {
        if (test::ProcessRuns(pid)) {
            ::kill(pid, SIGKILL);
        }
    }
    // That the processes are gone does not say why, so each client's log must name the lost hall
    // as its reason.
    for (int32_t user : users) {
        EXPECT_NE(hall.BotLog(user).find("the hall is gone: quitting"), std::string::npos)
            << "user " << user << ":\n"
            << hall.BotLog(user);
    }
}

// A hall's client names the room's area before the room in its welcome line (and in the
// lost-connection box): the area the room's server announces, else the lobby's address.
TEST_F(LobbyE2ETest, TheClientsWelcomeLineNamesTheRoomsArea) {
    struct Case {
        std::string announced;  // the server's AreaName; empty: none
        std::string shown;
    };
    const std::vector<Case> cases = {{"", "127.0.0.1"}, {"华东区", "华东区"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shown);
        // The server takes the area name when it starts, so it is stopped, given the setting and
        // started again. The first case runs on the server from SetUp, which has no such name, and
        // must therefore come first.
        if (!c.announced.empty()) {
            EXPECT_EQ(platform_.StopServer(), 0);
            platform_.SetServerLobbySetting("AreaName", c.announced);
            std::string error;
            ASSERT_TRUE(platform_.StartServer(&error)) << error;
        }
        const std::string table = std::to_string(i);
        auto& hall = platform_.StartHall("area" + table, {"--table", table, "--chair", "0"});
        // Tables are counted from 0 in the requests but shown to the player from 1: case 0 sits at
        // table 0 and expects 第1桌, case 1 sits at table 1 and expects 第2桌.
        const std::string welcome = " 欢迎来到<s=180,c=10715996,e=b>" + c.shown +
                                    "\r\n<> 您的位置：测试房间 第" + std::to_string(i + 1) + "桌";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool found = false;
        while (!found && std::chrono::steady_clock::now() < end) {
            // The user id is 0 until the hall has logged in, and the log is found by that id, so
            // the id is checked first.
            found =
                hall.UserId() != 0 && hall.BotLog(hall.UserId()).find(welcome) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(found) << hall.BotLog(hall.UserId()) << hall.Output();
        // The hall is ended before the next round, which stops the server under it.
        hall.process.Kill(SIGTERM);
        hall.process.Wait(5000);
    }
}

TEST_F(LobbyE2ETest, AccountsRefuseWhatTheyShould) {
    // This connection stays open through most of the test, because later a second log-in must be
    // seen to end its session.
    CTestLobbyClient c(platform_.LobbyPort(), platform_.Fingerprint());
    std::string why;
    ASSERT_TRUE(c.Connect(&why)) << why;
    ASSERT_EQ(c.Register("ann", "ann-password"), 0);
    const int32_t ann = c.userId;
    EXPECT_GE(ann, 100000);
    const struct {
        const char* what;
        const char* name;
        const char* password;
        int expected;
    } registrations[] = {
        {"a taken name", "ann", "other-password", kReplyNameTaken},
        {"a taken name in other case", "ANN", "other-password", kReplyNameTaken},
        {"a name too short", "a", "other-password", kReplyBadName},
        {"a name with a control character", "b\x01", "other-password", kReplyBadName},
        {"a password too short", "bea", "short", kReplyBadPassword},
    };
    // Each attempt gets its own connection, though all come from the same address. Refused
    // registrations do not count as failed log-ins; if they did, the counting further down would
    // be off.
    for (const auto& r : registrations) {
        CTestLobbyClient other(platform_.LobbyPort(), platform_.Fingerprint());
        ASSERT_TRUE(other.Connect(&why)) << why;
        EXPECT_EQ(other.Register(r.name, r.password), r.expected) << r.what;
    }
    {
        CTestLobbyClient other(platform_.LobbyPort(), platform_.Fingerprint());
        ASSERT_TRUE(other.Connect(&why)) << why;
        // These two failures are the ones counted later on. Another failed log-in added before the
        // end of the test would bring the slowdown earlier and break the last checks.
        EXPECT_EQ(other.Login("ann", "wrong-password"), kReplyWrongPassword);
        EXPECT_EQ(other.Login("nobody", "ann-password"), kReplyWrongPassword)
            << "an unknown name answers as a wrong password";
    }
    Envelope change;
    change.mutable_change_password()->set_old_password("ann-password");
    change.mutable_change_password()->set_new_password("ann-new-password");
    const auto changed = c.ReplyTo(c.Send(change));
    ASSERT_TRUE(changed && changed->has_reply());
    EXPECT_EQ(changed->reply().code(), kReplyOk);

    // Logging in again ends the older session.
    CTestLobbyClient second(platform_.LobbyPort(), platform_.Fingerprint());
    ASSERT_TRUE(second.Connect(&why)) << why;
    EXPECT_EQ(second.Login("ann", "ann-new-password"), 0);
    EXPECT_EQ(second.userId, ann);
    // The older client is first told that its session has ended and then has its connection
    // closed, so both are checked, in that order.
    EXPECT_TRUE(c.WaitFor(Envelope::kSessionEnded).has_value());
    EXPECT_TRUE(c.WaitClosed());
    CTestLobbyClient third(platform_.LobbyPort(), platform_.Fingerprint());
    ASSERT_TRUE(third.Connect(&why)) << why;
    Envelope resume;
    resume.mutable_resume()->set_token(c.token);
    // A refused token does not add to the failed log-ins: the next wrong password is still judged
    // as such and only then brings the delay.
    const auto stale = third.ReplyTo(third.Send(resume));
    ASSERT_TRUE(stale && stale->has_reply());
    EXPECT_EQ(stale->reply().code(), kReplyNotLoggedIn) << "the ended session's token is dead";

    // The third failure from this address (two above) slows it: even the right password
    // waits, and is taken once the delay is over.
    EXPECT_EQ(third.Login("ann", "ann-password"), kReplyWrongPassword) << "the old password";
    EXPECT_EQ(third.Login("ann", "ann-new-password"), kReplyTooManyAttempts);
    // The extra 100 ms keep the next attempt clear of the delay's very end, where it could still
    // be refused.
    std::this_thread::sleep_for(CLoginThrottle::kFirstDelay + std::chrono::milliseconds(100));
    EXPECT_EQ(third.Login("ann", "ann-new-password"), 0);
}

TEST_F(LobbyE2ETest, TwoHallsOnOneChairOneWinsTheOtherIsTold) {
    auto a = LoggedIn("alpha");
    auto b = LoggedIn("bravo");
    // Both requests are sent before either answer is read, so the lobby really has two claims to
    // the same chair to decide between.
    const uint32_t ra = SendSit(*a, 1, 2);
    const uint32_t rb = SendSit(*b, 1, 2);
    const int codeA = SitCode(*a, ra);
    const int codeB = SitCode(*b, rb);
    // Either hall may win; what must hold is that one gets the chair and the other is told it is
    // taken. The rest of the test goes by winner and loser instead of by name.
    EXPECT_EQ(std::multiset<int>({codeA, codeB}), std::multiset<int>({kReplyOk, kReplyChairTaken}));
    CTestLobbyClient& winner = codeA == kReplyOk ? *a : *b;
    CTestLobbyClient& loser = codeA == kReplyOk ? *b : *a;
    const auto roster = RosterShowing(winner, winner.userId, 2);
    ASSERT_TRUE(roster) << "the server took the ticket";
    EXPECT_EQ(roster->seat_secret().size(), 16u);
    EXPECT_EQ(roster->seat_secret(), StoredSecret(winner.userId))
        << "the hall and the server share the seat's secret";
    EXPECT_EQ(SitCode(winner, SendSit(winner, 1, 3)), kReplyAlreadySeated);
    EXPECT_EQ(SitCode(loser, SendSit(loser, 1, 4, true)), kReplyNotSeated)
        << "nobody to watch at an empty chair";
    EXPECT_EQ(SitCode(loser, SendSit(loser, 1, 2, true)), kReplyOk) << "but he may watch";
    const auto watching = RosterShowing(loser, loser.userId, 2);
    ASSERT_TRUE(watching);
    EXPECT_EQ(watching->seat_secret(), StoredSecret(loser.userId));
    EXPECT_NE(watching->seat_secret(), roster->seat_secret()) << "each seat has its own";
    // Table 9 does not exist, yet the answer is that he is already seated: a watcher counts as
    // seated, and that is checked before the table. After he stands up, the same request is
    // refused for the table.
    EXPECT_EQ(SitCode(loser, SendSit(loser, 9, 0)), kReplyAlreadySeated);
    Envelope stand;
    stand.mutable_stand_up();
    EXPECT_EQ(SitCode(loser, loser.Send(stand)), kReplyOk);
    EXPECT_EQ(SitCode(loser, SendSit(loser, 9, 0)), kReplyNoSuchRoom);
    // Chairs run from 0 to 4, and a chair out of range gets the same code as a table that does not
    // exist.
    EXPECT_EQ(SitCode(loser, SendSit(loser, 1, 5)), kReplyNoSuchRoom);
}

TEST_F(LobbyE2ETest, TwoRealHallsOnOneChairOneGivesUpWithTheLobbysAnswer) {
    auto& first = platform_.StartHall("hall-one", {"--chair", "4"});
    auto& second = platform_.StartHall("hall-two", {"--chair", "4"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Ends as soon as one hall has exited, or after 15 seconds if both keep running.
    while (first.process.IsRunning() && second.process.IsRunning() &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool firstLost = !first.process.IsRunning();
    auto& loser = firstLost ? first : second;
    auto& winner = firstLost ? second : first;
    int code = 0;
    // Waits 0 ms because the loser has already exited and just its exit code is collected. If
    // neither hall gave up, this is where the test fails.
    ASSERT_TRUE(loser.process.Wait(0, &code)) << "one hall must give up";
    EXPECT_EQ(code, 3) << "told by the lobby that the chair is taken";
    EXPECT_TRUE(winner.process.IsRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(winner.process.IsRunning()) << "the winner keeps his chair";
}

// A seat ticket the server cannot store: the sit-down is refused at once and the chair stays free
// (a computer player's too), and a real hall gives up with the reason. The server's store has
// two connections: each must see what another program changes in its file.
TEST_F(LobbyE2ETest, ASeatTheServerCannotStoreIsRefusedAndLeftFree) {
    ASSERT_EQ(platform_.StopServer(), 0);
    // The old room must be gone from the list first. Otherwise the wait for one room after the
    // restart could be met by the room of the server that was just stopped.
    ASSERT_TRUE(WaitForRooms(0));
    std::string error;
    ASSERT_TRUE(platform_.StartServer({1, "测试房间", 2, {{"StoreConnections", "2"}}}, &error))
        << error;
    ASSERT_TRUE(WaitForRooms(1));
    // From now on the database itself refuses each new seat ticket with an error, while the server
    // keeps running and other tables stay writable. The trigger is added from outside, so the
    // server's open connections have to notice the changed schema.
    ASSERT_TRUE(
        ServerStoreExec("CREATE TRIGGER refuse_tickets BEFORE INSERT ON seat_tickets"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto a = LoggedIn("alpha");
    const uint32_t sit = SendSit(*a, 0, 1);
    ASSERT_EQ(SitCode(*a, sit), kReplyOk);
    // The same request is answered twice: first the lobby grants the chair, then the server fails
    // to store the ticket and the lobby takes the grant back. Reading again with the same number
    // fetches that second answer.
    EXPECT_EQ(SitCode(*a, sit), kReplySeatNotStored) << "the server's refusal reaches the hall";
    const auto table = TableListed(*a, 0);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->chairs_size(), 0) << "the refused chair is free";
    auto& hall = platform_.StartHall("hall-one", {"--chair", "4"});
    int code = 0;
    EXPECT_TRUE(hall.process.Wait(15000, &code)) << "the hall waits for a seat that never comes";
    EXPECT_EQ(code, 3);
    EXPECT_NE(hall.Output().find("cannot store the seat"), std::string::npos) << hall.Output();

    // The second trigger refuses only ids from 900000000 up, which are the computer players'. An
    // ordinary player can then be seated while every computer player at his table is refused.
    ASSERT_TRUE(
        ServerStoreExec("DROP TRIGGER refuse_tickets;"
                        " CREATE TRIGGER refuse_bots BEFORE INSERT ON seat_tickets"
                        " WHEN NEW.user_id >= 900000000"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ASSERT_EQ(SitCode(*a, SendSit(*a, 0, 1)), kReplyOk) << "the refused seat was not kept his";
    ASSERT_TRUE(RosterShows(*a, a->userId, 1));
    Envelope fill;
    fill.mutable_fill_with_bots();
    const uint32_t bots = a->Send(fill);
    ASSERT_EQ(SitCode(*a, bots), kReplyOk);
    // One refusal comes for each of the four empty chairs, all under the number of the fill
    // request. The loop variable just counts them and is not the chair refused.
    for (int chair = 0; chair < 4; ++chair) {
        EXPECT_EQ(SitCode(*a, bots), kReplySeatNotStored) << "refusal " << chair;
    }
    const auto after = TableListed(*a, 0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->chairs_size(), 1) << "the computer players' chairs are free again";
}

// The computer players come at the level the hall asked for, and their names say it; a level
// the lobby does not know is refused.
TEST_F(LobbyE2ETest, ComputerPlayersComeAtTheLevelAskedFor) {
    auto a = LoggedIn("alpha");
    ASSERT_EQ(SitCode(*a, SendSit(*a, 0, 1)), kReplyOk);
    ASSERT_TRUE(RosterShows(*a, a->userId, 1));
    // The request names no table, as the computer players join the table where the sender sits;
    // that is why alpha sits down first. The refused level leaves the chairs empty, so the proper
    // request below can still fill them.
    Envelope bad;
    bad.mutable_fill_with_bots()->set_level("expert");
    EXPECT_EQ(SitCode(*a, a->Send(bad)), kReplyBadRequest);
    Envelope fill;
    fill.mutable_fill_with_bots()->set_level("strong");
    ASSERT_EQ(SitCode(*a, a->Send(fill)), kReplyOk);
    const auto start = a->WaitFor(Envelope::kStartBots);
    ASSERT_TRUE(start);
    // Four, because alpha holds one of the five chairs.
    ASSERT_EQ(start->start_bots().bots_size(), 4);
    for (const auto& bot : start->start_bots().bots()) {
        EXPECT_EQ(bot.level(), "strong");
        // Compares the end of the name by bytes: the two characters take three bytes each in
        // UTF-8, so the last six bytes must match.
        EXPECT_EQ(bot.name().substr(bot.name().size() - std::string("高级").size()), "高级")
            << bot.name();
    }
}

TEST_F(LobbyE2ETest, ASeatWaitsForItsHallToComeBack) {
    auto a = LoggedIn("alpha");
    ASSERT_EQ(SitCode(*a, SendSit(*a, 0, 1)), kReplyOk);
    ASSERT_TRUE(RosterShows(*a, a->userId, 1));
    // Copied before the connection is closed, as a hall would remember them, so that the new
    // connection can prove it belongs to the same user.
    const std::string token = a->token;
    const int32_t userId = a->userId;
    a->Close();  // the hall's connection breaks mid-deal
    auto b = LoggedIn("bravo");
    EXPECT_EQ(SitCode(*b, SendSit(*b, 0, 1)), kReplyChairTaken) << "the chair is kept";
    CTestLobbyClient back(platform_.LobbyPort(), platform_.Fingerprint());
    std::string why;
    ASSERT_TRUE(back.Connect(&why)) << why;
    Envelope resume;
    resume.mutable_resume()->set_token(token);
    const auto session = back.ReplyTo(back.Send(resume));
    ASSERT_TRUE(session && session->has_session());
    EXPECT_EQ(session->session().user_id(), userId);
    EXPECT_TRUE(RosterShows(back, userId, 1)) << "the rejoined hall learns its table again";
    Envelope logout;
    logout.mutable_logout();
    // Contrast to the broken connection above: there the chair stayed taken, while a log-out, sent
    // here on the resumed session, gives it up at once.
    EXPECT_EQ(SitCode(back, back.Send(logout)), kReplyOk);
    EXPECT_EQ(SitCode(*b, SendSit(*b, 0, 1)), kReplyOk) << "log-out frees the chair";
}

TEST_F(LobbyE2ETest, RoomsFollowTheirServersAndServersFindTheLobbyAgain) {
    EXPECT_EQ(platform_.StopServer(), 0);
    EXPECT_TRUE(WaitForRooms(0)) << "a server that goes away takes its room along";
    std::string error;
    ASSERT_TRUE(platform_.StartServer(&error)) << error;
    EXPECT_TRUE(WaitForRooms(1));
    // The lobby restarts on its port; the server dials again and announces its room.
    EXPECT_EQ(platform_.StopLobby(), 0);
    ASSERT_TRUE(platform_.StartLobbyAgain(&error)) << error;
    // The new lobby knows no room until a server announces one, so a listed room means the server
    // has dialled in again by itself. The fields below show that it announced the same room as
    // before.
    EXPECT_TRUE(WaitForRooms(1));
    auto probe = LoggedIn("probe");
    const auto rooms = Rooms(*probe);
    ASSERT_TRUE(rooms && rooms->rooms_size() == 1);
    EXPECT_EQ(rooms->rooms(0).room_id(), 1);
    EXPECT_EQ(rooms->rooms(0).name(), "测试房间");
    EXPECT_EQ(rooms->rooms(0).tables(), 2);
}

// Raw bytes to the lobby's port, in the clear or inside TLS.
class RawPeer {
public:
    // Sets up both a plain socket and a TLS stream but connects just the one asked for. The
    // connect and handshake calls without an error code throw on failure, so a peer that exists is
    // connected.
    RawPeer(int port, const std::string& fingerprint, bool tls)
        : socket_(io_), stream_(io_, context_) {
        wire::MakePinnedClientContext(context_, fingerprint, nullptr);
        const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"),
                                         static_cast<uint16_t>(port));
        if (tls) {
            stream_.lowest_layer().connect(at);
            stream_.handshake(asio::ssl::stream_base::client);
        } else {
            socket_.connect(at);
        }
        tls_ = tls;
    }
    // The write error is dropped on purpose of the check that follows: the lobby may hang up while
    // bytes are still being written, and ClosedByLobby decides whether it did.
    void Write(const std::string& bytes) {
        asio::error_code ec;
        if (tls_) {
            asio::write(stream_, asio::buffer(bytes), ec);
        } else {
            asio::write(socket_, asio::buffer(bytes), ec);
        }
    }
    // True when the lobby ends the connection within the time (reads give up at once).
    bool ClosedByLobby(int timeoutMs = 5000) {
        auto& s = tls_ ? stream_.lowest_layer() : socket_;
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        asio::error_code ec;
        for (;;) {
            // Bytes the lobby sends before hanging up are read and thrown away; only an error ends
            // the loop.
            const size_t n = tls_ ? stream_.read_some(asio::buffer(buf), ec)
                                  : socket_.read_some(asio::buffer(buf), ec);
            if (ec) {
                // Three errors count as the lobby hanging up: an orderly end, a TLS connection cut
                // without its closing message, and a reset, which can come when the lobby closes
                // with input still unread. Any other error gives false.
                return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
                       ec == asio::error::connection_reset;
            }
            (void)n;
        }
    }

private:
    // The order of these members matters: the socket and the stream are built from the io_context
    // and the TLS context, which must be constructed before them and destroyed after them.
    asio::io_context io_;
    asio::ssl::context context_{asio::ssl::context::tls_client};
    asio::ip::tcp::socket socket_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    bool tls_ = false;
};

// Builds the four-byte length that stands before a frame, lowest byte first: 5 becomes 05 00 00
// 00, and 0x7fffffff becomes ff ff ff 7f.
std::string Prefix(uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return s;
}

TEST_F(LobbyE2ETest, GarbageOversizedAndUnauthenticatedInputChangesNothing) {
    const int port = platform_.LobbyPort();
    const std::string& pin = platform_.Fingerprint();
    // Each row fails at a different stage: the TLS handshake, the length, and the parsing of the
    // message. The two bad lengths are followed by three bytes at most, so the lobby has to hang
    // up because of the length and not after reading a whole body. The last row has a correct
    // length and fails on its content.
    const struct {
        const char* what;
        bool tls;
        std::string bytes;
    } cases[] = {
        {"bytes that are no TLS", false, std::string(2000, '\x17')},
        {"an oversized length", true, Prefix(0x7fffffff)},
        {"a length just above the cap", true, Prefix(wire::kMaxFrameBytes + 1) + "xyz"},
        {"no envelope", true, Prefix(5) + "\xff\xff\xff\xff\xff"},
    };
    for (const auto& c : cases) {
        RawPeer peer(port, pin, c.tls);
        peer.Write(c.bytes);
        EXPECT_TRUE(peer.ClosedByLobby()) << c.what;
    }
    // A server with a wrong secret is turned away; the real room stays as it was.
    {
        CTestLobbyClient fake(port, pin);
        std::string why;
        ASSERT_TRUE(fake.Connect(&why)) << why;
        Envelope hello;
        // Claims the id of the real room with another name and table count. Had the lobby accepted
        // it, the room's name and tables checked at the end would differ.
        auto* h = hello.mutable_server_hello();
        h->set_secret(std::string(21, 'x'));
        h->set_room_id(1);
        h->set_room_name("evil");
        h->set_host("10.6.6.6");
        h->set_port(1);
        h->set_tables(3);
        fake.Send(hello);
        EXPECT_TRUE(fake.WaitClosed());
    }
    // Requests before a log-in are refused and change nothing.
    {
        CTestLobbyClient anon(port, pin);
        std::string why;
        ASSERT_TRUE(anon.Connect(&why)) << why;
        EXPECT_EQ(SitCode(anon, SendSit(anon, 0, 0)), kReplyNotLoggedIn);
        Envelope list;
        list.mutable_list_rooms();
        EXPECT_EQ(SitCode(anon, anon.Send(list)), kReplyNotLoggedIn);
    }
    auto probe = LoggedIn("probe");
    const auto rooms = Rooms(*probe);
    ASSERT_TRUE(rooms && rooms->rooms_size() == 1);
    EXPECT_EQ(rooms->rooms(0).name(), "测试房间");
    EXPECT_EQ(rooms->rooms(0).tables(), 2);
    // No players means that the sit-down sent before a log-in left nothing behind. The probe
    // taking that very chair below confirms it.
    EXPECT_EQ(rooms->rooms(0).players(), 0);
    EXPECT_EQ(SitCode(*probe, SendSit(*probe, 0, 0)), kReplyOk) << "the lobby still serves";
}

TEST_F(LobbyE2ETest, AHallRefusesALobbyWithAnotherCertificate) {
    // Has the 64 digits of a real fingerprint but does not match the lobby's certificate, so the
    // refusal comes from the comparison and not from a malformed value.
    const std::string wrong(64, 'a');
    CTestLobbyClient c(platform_.LobbyPort(), wrong);
    std::string why;
    EXPECT_FALSE(c.Connect(&why));
    EXPECT_EQ(why, wire::kCertificateMismatchText);
    auto& hall = platform_.StartHall("mallory", {"--chair", "0"}, wrong);
    int code = 0;
    ASSERT_TRUE(hall.process.Wait(10000, &code)) << "the hall gives up at once";
    EXPECT_EQ(code, 3);
    CTestLobbyClient check(platform_.LobbyPort(), platform_.Fingerprint());
    ASSERT_TRUE(check.Connect(&why)) << why;
    // An unknown name is answered like a wrong password. Had the hall registered before checking
    // the certificate, this log-in would succeed, provided the hall uses the same password rule as
    // the test clients.
    EXPECT_EQ(check.Login("mallory", "pw-of-mallory"), kReplyWrongPassword)
        << "the refusing hall sent nothing: its account was never made";
}

// Another connection that proves the seat secret inside its own TLS session takes a seated
// player's seat over in the middle of a deal (as his own client started again would). The
// player it displaced hears that his connection is lost; his hall starts his client again,
// which resumes the deal, and he pays no forced-quit penalty: his silver is what the settled
// deals gave him.
TEST(LobbySeatTakeover, TheDisplacedPlayerComesBackToHisDealWithoutPenalty) {
    // Works without the fixture because SetUp would already have started a server with the default
    // settings; this test needs one with TLS switched on.
    CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {{"Tls", "1"}}}, &error)) << error;
    CLobbyPlatform::Hall& hall = platform.StartHall("displaced", {"--chair", "0", "--bots"});
    const std::string dealStarts = "notify: " + std::to_string(protocol::GN_GAME_START);
    ASSERT_TRUE(WaitUntil([&] { return hall.UserId() != 0; }, 20)) << hall.Output();
    const int32_t user = hall.UserId();
    // In the deal's first seconds (its black-five window) the seat is taken over.
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(hall.BotLog(user), dealStarts) >= 1; }, 30))
        << hall.BotLog(user);
    const std::string seatFile = hall.dir + "seats/" + std::to_string(user) + ".ini";
    // The secret and the certificate's fingerprint come from the seat file the hall wrote for its
    // client, so the second connection enters with exactly what the player's own client had.
    const std::string secretHex =
        platform::GetPrivateProfileString("SEAT", "Secret", "", seatFile, 64);
    const std::string pin =
        platform::GetPrivateProfileString("SEAT", "RoomCertificate", "", seatFile, 80);
    ASSERT_EQ(pin.size(), 64u) << "the lobby handed the room's certificate to the hall";
    // Sized beforehand to the secret's 16 bytes, which the file holds as 32 hex digits.
    std::vector<uint8_t> secret(16);
    ASSERT_TRUE(platform::FromHex(secretHex, secret));
    server::testing::TestEntry taker =
        server::testing::EnterAtSeat(platform.ServerPort(), secret, {0, 0, false, user, 1, 0, pin});
    ASSERT_TRUE(taker.answered);
    ASSERT_EQ(taker.code, protocol::GE_ENTER_OK);
    EXPECT_FALSE(taker.reply.empty()) << "the deal was running";

    // His client comes back (the hall starts it again) and takes the seat back.
    EXPECT_TRUE(taker.client->ClosedByPeer(40000)) << hall.Output();
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(hall.BotLog(user), "table: result") >= 1; }, 60))
        << hall.BotLog(user);
    const std::string log = hall.BotLog(user);
    // Exactly two starts at this seat: the first client and the one started after the takeover.
    // More would mean that the two connections kept pushing each other out.
    EXPECT_EQ(Occurrences(log, "user " + std::to_string(user) + " table 0 chair 0"), 2) << log;
    EXPECT_NE(log.find("断线了"), std::string::npos) << "he was told his connection was lost";
    EXPECT_TRUE(hall.process.IsRunning()) << hall.Output();
    // Goes through the logs of all clients of this hall, the computer players' included, since any
    // player at the table would be told if someone had been put out.
    for (const auto& entry : std::filesystem::directory_iterator(hall.dir + "bots")) {
        const std::string other = kelt::test::TempFolder::Read(entry.path().string());
        EXPECT_EQ(other.find("notify: " + std::to_string(protocol::GN_PLAYER_QUIT)),
                  std::string::npos)
            << "nobody was put out of the deal: " << entry.path();
    }
    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform.Database())));
    server::UserRecord u;
    ASSERT_TRUE(store.FindUser(user, &u));
    int64_t points = 0;
    int64_t silver = 0;
    ASSERT_TRUE(store.SumPointChanges(user, &points, &silver));
    // A penalty would lower the silver without a matching change from a settled deal. If the
    // changes add up to 200, the balance must be 10200.
    EXPECT_EQ(u.silver, 10000 + silver) << "no penalty besides the settled deals";
    EXPECT_EQ(u.points, points);
}

}  // namespace
}  // namespace kelt::lobby::testing
