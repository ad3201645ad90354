// What an operator sets up or sends reaches the players of a real kelt-server: opening hours,
// the control channel's commands, and the hand shown at the end of a deal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/records/notifications.h"
#include "protocol/records/requests.h"
#include "server/admin_channel.h"
#include "test_client.h"
#include "test_seat.h"
#include "test_server_process.h"

namespace kelt::server::testing {
namespace {

using namespace kelt::protocol;

// hours·100 + minutes of the local time, shifted by the given minutes.
int32_t LocalTimeIn(int minutes) {
    // The shift is made in seconds before the conversion to local time, so it carries over
    // midnight: 23:30 plus 120 minutes gives 130, that is 01:30. Negative minutes go back in the
    // same way.
    const std::time_t at = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&at, &local);
    return local.tm_hour * 100 + local.tm_min;
}

// Pads to the four digits the opening hours parser insists on: 130 becomes "0130".
std::string Hhmm(int32_t t) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", t);
    return text;
}

// Each test starts its own server, because the settings differ, then seats five clients at table 0
// and presses start where it needs a deal. Commands go in through Admin and their effect is read
// from the notes the players receive.
class OperatorE2E : public ::testing::Test {
protected:
    void StartServer(std::vector<std::pair<std::string, std::string>> extra = {},
                     int decisionMs = 1000, bool quickTurns = false) {
        CTestServerProcess::Options options;
        options.extra = std::move(extra);
        options.decisionMs = decisionMs;
        if (quickTurns) {  // the server plays for the silent players at once
            options.turnSeconds = 0;
            options.actDelaySeconds = 0;
        }
        server_ = std::make_unique<CTestServerProcess>();
        std::string error;
        ASSERT_TRUE(server_->Start(options, &error)) << error;
        // The control socket is bound just after the game port starts listening.
        struct stat st {};
        // The wait gives up quietly after ten seconds; a socket that is still absent then shows up
        // as a "connect failed" answer from Admin.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::lstat(AdminPath().c_str(), &st) != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override { StopServer(); }
    // May be called when nothing runs: a test that stopped its server itself, or never started one
    // here, still passes through TearDown. The clients are dropped before the server is stopped.
    void StopServer() {
        for (auto& p : players_) {
            p.reset();
        }
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0);
        }
        server_.reset();
    }

    void SeatTable0() {
        for (int c = 0; c < 5; ++c) {
            TestEntry entry = EnterAtSeat(*server_, {0, c});
            ASSERT_TRUE(entry.connected && entry.answered);
            ASSERT_EQ(entry.code, GE_ENTER_OK);
            players_[static_cast<size_t>(c)] = std::move(entry.client);
        }
    }
    // The requests are sent without looking at the replies; the tests judge by the notes that
    // follow, since a start may also be held back.
    void PressStart() {
        for (int c = 0; c < 5; ++c) {
            SeatRequest r;
            r.seat = {CTestServerProcess::UserAt(0, c), 1, 0, c};
            ASSERT_TRUE(players_[static_cast<size_t>(c)]->Send(GR_START_GAME, r.Encode()));
        }
    }

    // One command line through the server's control socket; its answer line.
    std::string Admin(const std::string& line) {
        // Every command gets a fresh connection, so one that the server rejects cannot disturb the
        // next.
        asio::io_context io;
        asio::local::stream_protocol::socket socket(io);
        asio::error_code ec;
        socket.connect(asio::local::stream_protocol::endpoint(AdminPath()), ec);
        if (ec) {
            // The failure is returned as text, which matches no expected answer and appears in the
            // test's message.
            return "connect failed: " + ec.message();
        }
        asio::write(socket, asio::buffer(line + "\n"), ec);
        std::string answer;
        asio::read_until(socket, asio::dynamic_buffer(answer), '\n', ec);
        // Drops the newline that ended the read. A connection closed without an answer gives an
        // empty string.
        return answer.empty() ? answer : answer.substr(0, answer.size() - 1);
    }
    // The default path depends on the port, so without adminPath_ this needs a started server.
    std::string AdminPath() const {
        return adminPath_.empty() ? DefaultAdminSocketPath(server_->Port()) : adminPath_;
    }

    std::unique_ptr<CTestServerProcess> server_;
    std::string adminPath_;  // set: the socket is there rather than at the default path
    std::array<std::unique_ptr<CTestClient>, 5> players_;
};

TEST_F(OperatorE2E, OutsideTheOpeningHoursNoDealStartsAndThePlayersAreToldWhen) {
    // Open from two to three hours from now (over midnight where it falls so).
    const int32_t from = LocalTimeIn(120);
    // Both ends are computed once and used for the setting and for the expected note, so a minute
    // passing in between changes nothing.
    const int32_t to = LocalTimeIn(180);
    // A second, later period shows that the note carries the whole list and not just the next
    // opening.
    const std::string later = Hhmm(LocalTimeIn(200)) + "-" + Hhmm(LocalTimeIn(210));
    StartServer({{"OpenHours", Hhmm(from) + "-" + Hhmm(to) + "," + later}});
    SeatTable0();
    PressStart();
    auto note = players_[2]->WaitFor(GN_TIME_WINDOW);
    ASSERT_TRUE(note);
    LimitNote window;
    ASSERT_TRUE(LimitNote::Decode(GN_TIME_WINDOW, note->data, window));
    ASSERT_EQ(window.periods.size(), 2u);
    EXPECT_EQ(window.periods[0], std::make_pair(from, to));
    EXPECT_FALSE(players_[2]->WaitFor(GN_GAME_START, 300));
}

TEST_F(OperatorE2E, WithinTheOpeningHoursTheDealStarts) {
    // The present moment lies in the middle of a two-hour period, which may itself run over
    // midnight.
    StartServer({{"OpenHours", Hhmm(LocalTimeIn(-60)) + "-" + Hhmm(LocalTimeIn(60))}});
    SeatTable0();
    PressStart();
    EXPECT_TRUE(players_[0]->WaitFor(GN_GAME_START));
    // Waiting for the start leaves notes of other ids in the queue, so a time window sent before
    // it would be found here.
    EXPECT_TRUE(
        players_[0]->Notes().end() ==
        std::find_if(players_[0]->Notes().begin(), players_[0]->Notes().end(),
                     [](const net::MessageRecord& r) { return r.RequestId() == GN_TIME_WINDOW; }));
}

TEST_F(OperatorE2E, MalformedOpeningHoursStopTheServerWithAReason) {
    CTestServerProcess::Options options;
    options.extra = {{"OpenHours", "0930-2500"}};
    // A local server, so server_ stays empty and TearDown has nothing to stop.
    CTestServerProcess server;
    std::string error;
    EXPECT_FALSE(server.Start(options, &error));
    int code = 0;
    // Exit code 1 means the server ended by itself with a refusal. The variable starts at 0, so a
    // wait that yields no code fails the check as well.
    server.Process().Wait(5000, &code);
    EXPECT_EQ(code, 1);
}

TEST_F(OperatorE2E, CommandsReachTheTablesTheyName) {
    // Commands count tables from 1, so "text 1" reaches the players of table 0. This server has
    // two tables, which makes 3 the first unknown one, and the five connections reported are the
    // seated players without the control connection.
    StartServer();
    SeatTable0();
    struct Case {
        std::string line;
        std::string answer;  // its beginning
        int32_t note;        // what table 0 hears, 0: nothing
    };
    const Case cases[] = {
        {"text 1 今晚十点维护", "ok text sent to table 1", GN_SERVER_TEXT},
        {"text all 全体注意", "ok text sent to all tables", GN_SERVER_TEXT},
        {"text 2 只给第二桌", "ok", 0},
        {"hall 1 7", "ok hall sent", GN_HALL_MESSAGE},
        {"flag all", "ok flag sent", GN_TABLE_FLAG},
        {"text 3 no such table", "error no table 3", 0},
        {"text 1", "error the text is empty", 0},
        {"hall 1 seven", "error hall needs an integer", 0},
        {"close all", "error close needs one table", 0},
        {"reboot", "error unknown command", 0},
        {"counters", "ok tables 2 connections 5", 0},
        {std::string(5000, 'x'), "error command too long", 0},
    };
    for (const Case& c : cases) {
        // Shortened so that the case of 5000 characters does not flood the output.
        SCOPED_TRACE(c.line.substr(0, 40));
        const std::string answer = Admin(c.line);
        // rfind with position 0 can match at the beginning alone, so this is a prefix test.
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
        if (c.note != 0) {
            // Each wait takes its note out of the queue, so the second text is compared with its
            // own note and not with the first.
            auto note = players_[4]->WaitFor(c.note, 3000);
            ASSERT_TRUE(note);
            if (c.note == GN_SERVER_TEXT) {
                LimitNote text;
                ASSERT_TRUE(LimitNote::Decode(GN_SERVER_TEXT, note->data, text));
                // The text follows the table name, which starts at index 5. In "text 1 ..." the
                // next space is at 6 and the text at 7; in "text all ..." they are at 8 and 9. The
                // note carries GBK, so it is converted before comparing.
                EXPECT_EQ(platform::GbkToUtf8(text.text), c.line.substr(c.line.find(' ', 5) + 1));
            }
            if (c.note == GN_HALL_MESSAGE) {
                ByteReader in(note->data);
                EXPECT_EQ(in.I32(), 7);
            }
        }
    }
    // Nothing more reached table 0 than the cases named.
    EXPECT_FALSE(players_[4]->WaitFor(GN_SERVER_TEXT, 300));
}

// A server text ends the players' game, so during a deal it waits for the deal's end: nobody is
// made to leave in the middle of one. Closing the table also stops the next deal.
TEST_F(OperatorE2E, TextsAndClosingWaitForTheEndOfTheRunningDeal) {
    // Every pass has its own server, since a closed table would stay closed for the next command.
    for (const std::string command : {"text 1 今晚维护", "close 1"}) {
        SCOPED_TRACE(command);
        // The black-five decision keeps the deal running while the command arrives.
        StartServer({}, 3000, true);
        SeatTable0();
        PressStart();
        // The command is sent after the start note, so it arrives while the deal is running.
        ASSERT_TRUE(players_[1]->WaitFor(GN_GAME_START));
        ASSERT_EQ(Admin(command).rfind("ok", 0), 0u);
        ASSERT_TRUE(players_[1]->WaitFor(GN_SERVER_TEXT, 20000));
        // Notes of other ids that came before the text are still queued: the result is one.
        const auto& before = players_[1]->Notes();
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const net::MessageRecord& r) {
            return r.RequestId() == GN_GAME_RESULT;
        })) << "the text came while the deal ran";
        PressStart();
        const bool closed = command.rfind("close", 0) == 0;
        // After a plain text the table must deal again, with up to 5 seconds allowed; after a
        // close the 500 ms must pass without a start.
        EXPECT_EQ(players_[1]->WaitFor(GN_GAME_START, closed ? 500 : 5000).has_value(), !closed);
        StopServer();
    }
}

TEST_F(OperatorE2E, ClosingAnIdleTableTellsItsPlayersAtOnce) {
    StartServer();
    SeatTable0();
    ASSERT_EQ(Admin("close 1").rfind("ok", 0), 0u);
    // No deal is running, so there is no end to wait for and the text must come within 3 seconds.
    ASSERT_TRUE(players_[3]->WaitFor(GN_SERVER_TEXT, 3000));
    PressStart();
    EXPECT_FALSE(players_[3]->WaitFor(GN_GAME_START, 300));
}

// The table flag (no partner this deal) is part of the running deal's state: a player who
// enters again in the middle of the deal is told it in the status (index 64).
TEST_F(OperatorE2E, TheTableFlagSurvivesAReEntry) {
    // The black-five decision keeps the deal running while the players come back.
    StartServer({}, 20000);
    SeatTable0();
    PressStart();
    ASSERT_TRUE(players_[2]->WaitFor(GN_GAME_START));
    const auto flagOnReentry = [this] {
        players_[2].reset();
        TestEntry again = EnterAtSeat(*server_, {0, 2});
        EXPECT_TRUE(again.connected && again.answered);
        EXPECT_EQ(again.code, GE_ENTER_OK);
        players_[2] = std::move(again.client);
        if (again.reply.size() != 260) {
            ADD_FAILURE() << "no status of the running deal: " << again.reply.size() << " bytes";
            return -1;
        }
        ByteReader status(again.reply);
        return status.I32At(256);
    };
    EXPECT_EQ(flagOnReentry(), 0);
    ASSERT_EQ(Admin("flag 1").rfind("ok", 0), 0u);
    ASSERT_TRUE(players_[4]->WaitFor(GN_TABLE_FLAG, 3000));
    EXPECT_EQ(flagOnReentry(), 1);
}

TEST_F(OperatorE2E, TheControlSocketIsTheOwnersOnly) {
    // A folder of its own: the test opens it to others for a moment.
    char folder[] = "/tmp/kelt-admin-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    struct Cleanup {
        std::string path;
        // As a destructor it removes the folder on every way out, including a failed ASSERT and
        // the skip below.
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{folder};
    // Set before StartServer, which waits for the socket at AdminPath().
    adminPath_ = std::string(folder) + "/admin.sock";
    StartServer({{"AdminSocket", adminPath_}});
    struct stat st {};
    // lstat does not follow a link, so the checks are about the entry at this very path.
    ASSERT_EQ(::lstat(AdminPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's peer needs root to be made";
    }
    // A process of another user is refused even where the file mode would let it in.
    ASSERT_EQ(::chmod(AdminPath().c_str(), 0666), 0);
    const std::string dir = AdminPath().substr(0, AdminPath().rfind('/'));
    // Others may now pass through the folder, though not list it, and the socket is open to all.
    // File modes no longer keep the child out, so a refusal must come from the server.
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, so neither the test framework nor the fixture's
        // destructors run a second time in it. It returns 0 when refused, 1 when served and 3 when
        // it could not change user, so the check for 0 catches both failures.
        if (::setuid(65534) != 0) {
            _exit(3);
        }
        _exit(Admin("counters").rfind("ok", 0) == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(dir.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's command was served";
}

TEST_F(OperatorE2E, TheAdminProgramPrintsTheAnswerAndExitsByIt) {
    StartServer();
    const std::string out = server_->Dir() + "admin.txt";
    for (const auto& [command, expected] :
         std::vector<std::pair<std::string, int>>{{"counters", 0}, {"bogus", 1}}) {
        platform::CProcess admin;
        // The shell receives the program, port, command and output file as $0 to $3, so none of
        // them is parsed as shell text. exec replaces the shell, which makes the exit code the
        // program's own, and the redirection empties the file on each pass.
        ASSERT_TRUE(admin.Start("/bin/sh", {"-c", "exec \"$0\" --port \"$1\" \"$2\" >\"$3\"",
                                            CTestServerProcess::BinDir() + "kelt-admin",
                                            std::to_string(server_->Port()), command, out}));
        int code = -1;
        ASSERT_TRUE(admin.Wait(10000, &code));
        EXPECT_EQ(code, expected) << command;
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.rfind(expected == 0 ? "ok tables 2" : "error unknown", 0), 0u) << text;
    }
}

TEST_F(OperatorE2E, TheLargestHandLeftIsShownBeforeTheResult) {
    StartServer({}, 0, true);
    SeatTable0();
    PressStart();
    // Waiting for the result first leaves an earlier hand note in the queue, where it is looked up
    // below.
    auto result = players_[0]->WaitFor(GN_GAME_RESULT, 20000);
    ASSERT_TRUE(result);
    GameResultNote outcome;
    ASSERT_TRUE(GameResultNote::Decode(result->data, outcome));
    auto& notes = players_[0]->Notes();
    const auto shownAt = std::find_if(notes.begin(), notes.end(), [](const net::MessageRecord& r) {
        return r.RequestId() == GN_HAND_SHOWN;
    });
    ASSERT_NE(shownAt, notes.end()) << "the hand is shown before the result";
    HandShownNote shown;
    ASSERT_TRUE(HandShownNote::Decode(shownAt->data, shown));
    std::array<size_t, 5> left{};
    for (size_t c = 0; c < 5; ++c) {
        for (const int32_t code : outcome.hands[c]) {
            // Negative codes are places without a card and do not count.
            left[c] += code >= 0 ? 1 : 0;
        }
    }
    // max_element gives the first of equal counts, so on a tie the lowest chair is expected: {0,
    // 3, 5, 5, 2} means chair 2 with 5 cards.
    const auto largest = std::max_element(left.begin(), left.end());
    EXPECT_EQ(shown.chair, largest - left.begin());
    EXPECT_EQ(shown.cards.size(), *largest);
}

}  // namespace
}  // namespace kelt::server::testing
