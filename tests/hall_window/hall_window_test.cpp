// The hall's window on an X server of its own (Xvfb) against a real lobby and game server: log
// in through the dialog, pick the room, sit down by clicking a chair, fill the table with
// computer players and play; the client dies in the middle of a deal, and a click on 重新加入
// brings it back to the hand the server kept for it. A window whose user's client said goodbye
// asks the table's server whether it is still there without stopping for the answer, and
// leaves its table without waiting for a client that ignores SIGTERM. Through a
// lobby restart the status line tells the user and then shows his table again; a table whose
// server died and returned gets its user and his computer players back.
#include "hall/window/hall_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "hall/window/lobby_login_dialog.h"
#include "hall/window/table_tile.h"
#include "lobby_platform.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "protocol/codes.h"
#include "server/user_store.h"
#include "support/loopback_listener.h"
#include "support/status_assert.h"
#include "ui/access_audit.h"
#include "xvfb_display.h"

namespace kelt::hall::window {
namespace {

// Runs the event loop until the condition holds, at most the given time.
bool WaitUntil(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// A click that comes from the X server, as a mouse's would: the pointer moves onto the
// middle of the widget and presses there.
bool RealClick(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    platform::CProcess xdotool;
    if (!xdotool.Start(test::FindProgram("xdotool"), {"mousemove", "--sync", std::to_string(at.x()),
                                                      std::to_string(at.y()), "click", "1"})) {
        return false;
    }
    int code = -1;
    return xdotool.Wait(5000, &code) && code == 0;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "a,b,c" after the given key of a line; empty codes (-1, a deal line's filler) left out.
std::vector<int32_t> CodesAfter(const std::string& line, const std::string& key) {
    std::vector<int32_t> codes;
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return codes;
    }
    std::stringstream list(line.substr(at + key.size()));
    std::string item;
    while (std::getline(list, item, ',') && !item.empty() && item != " ") {
        const int32_t code = std::atoi(item.c_str());
        if (code >= 0) {
            codes.push_back(code);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

bool Has(const std::string& line, const std::string& text) {
    return line.find(text) != std::string::npos;
}

// The hand as the user's client (kelt-bot) logged it, from its decision log.
struct LoggedHand {
    std::vector<int32_t> dealt;         // of the latest deal
    std::vector<int32_t> held;          // the own hand as last shown
    int plays = 0;                      // own plays taken in the latest deal
    bool onTurn = false;                // the own turn, with no move begun yet
    bool restored = false;              // the table came from the server's status
    std::vector<int32_t> restoredHand;  // the own hand as first shown after that
};

LoggedHand ReadHand(const std::vector<std::string>& lines, size_t from) {
    LoggedHand h;
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (Has(line, " table: deal ")) {
            h = LoggedHand{};
            h.dealt = CodesAfter(line, " cards=");
        } else if (Has(line, " table: restored")) {
            h.restored = true;
        } else if (Has(line, " table: hand pos=4 cards=")) {
            h.held = CodesAfter(line, " cards=");
            if (h.restored && h.restoredHand.empty()) {
                h.restoredHand = h.held;
            }
        } else if (Has(line, " decided: play ") && Has(line, "result=1")) {
            ++h.plays;
        } else if (Has(line, " table: own-turn")) {
            h.onTurn = true;
        } else if (Has(line, " move: ") || Has(line, " table: result")) {
            h.onTurn = false;
        }
    }
    return h;
}

// The chair's hand in a recorded deal after its first `plays` plays.
std::vector<int32_t> RecordedHandAfter(const server::DealRecord& deal, int chair, int plays) {
    std::vector<int32_t> hand = deal.course.hands[static_cast<size_t>(chair)];
    const std::string prefix = "play " + std::to_string(chair) + " ";
    for (const std::string& move : deal.course.moves) {
        if (plays == 0) {
            break;
        }
        if (move.rfind(prefix, 0) == 0) {
            for (int32_t code : CodesAfter(move, prefix)) {
                const auto it = std::find(hand.begin(), hand.end(), code);
                if (it != hand.end()) {
                    hand.erase(it);
                }
            }
            --plays;
        }
    }
    std::sort(hand.begin(), hand.end());
    return hand;
}

// The window's user has a data folder of his own (below the platform's): its path.
std::string UseOwnHome(const lobby::testing::CLobbyPlatform& platform) {
    const std::string home = platform.Dir() + "window/";
    platform::MakeDirectories(home + "temp", 0700);
    platform::MakeDirectories(home + "logs", 0700);
    ::setenv("KELT_SYSTEM_DIR", home.c_str(), 1);
    ::setenv("KELT_TEMP_DIR", (home + "temp/").c_str(), 1);
    ::setenv("KELT_BOT_DELAY_MS", "0", 1);
    ::setenv("KELT_BOT_LOG", (home + "logs/").c_str(), 1);
    return home;
}

// Logs the window in through the dialog as a new user.
bool LogIn(CHallWindow& window, CLobbyLoginDialog& dialog,
           const lobby::testing::CLobbyPlatform& platform, std::string* error) {
    dialog.AddressEdit()->setText(QString("127.0.0.1:%1").arg(platform.LobbyPort()));
    dialog.FingerprintEdit()->setText(QString::fromStdString(platform.Fingerprint()));
    dialog.NameEdit()->setText(QStringLiteral("窗口用户"));  // typed keys are ASCII only
    QTest::keyClicks(dialog.PasswordEdit(), "window-password");
    dialog.RegisterBox()->setChecked(true);
    return window.LogIn(dialog.Entry(), error);
}

// A shown window starting the given programs, logged in to the platform's lobby as a new
// user (after UseOwnHome, which decides where the hall's key lives).
std::unique_ptr<CHallWindow> OpenLoggedIn(const lobby::testing::CLobbyPlatform& platform,
                                          HallPrograms programs, std::string* error) {
    shell::HallKey key{};
    if (!shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key)) {
        *error = "no hall key";
        return nullptr;
    }
    auto window = std::make_unique<CHallWindow>(std::move(programs), key);
    window->show();
    CLobbyLoginDialog dialog;
    if (!QTest::qWaitForWindowExposed(window.get()) || !LogIn(*window, dialog, platform, error)) {
        return nullptr;
    }
    return window;
}

// Clicks a chair of the first table until the hall is seated: the tables are drawn anew every
// 2 s, and a click may fall between the old buttons and the new.
bool SitDown(CHallWindow& window, int chair) {
    for (int tries = 0; tries < 5 && !window.Hall()->IsSeated(); ++tries) {
        if (WaitUntil(
                [&] {
                    const QPushButton* b = window.ChairButton(0, chair);
                    return b != nullptr && b->isVisible();
                },
                10)) {
            window.ChairButton(0, chair)->click();
            WaitUntil([&] { return window.Hall()->IsSeated(); }, 3);
        }
    }
    return window.Hall()->IsSeated();
}

// What a program printed on its standard output, once it ended (at most 20 s).
std::string OutputOf(const std::string& program, const std::vector<std::string>& args,
                     const std::string& scratch) {
    ::unlink(scratch.c_str());
    platform::ProcessOptions options;
    options.outputFile = scratch;
    platform::CProcess p;
    int code = -1;
    if (!p.Start(test::FindProgram(program), args, options) || !p.Wait(20000, &code)) {
        return {};
    }
    std::ifstream in(scratch);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The notifications the client's UI thread handled (its KELT_UI_TRACE file), by request id.
std::vector<int32_t> HandledNotifications(const std::string& trace) {
    std::vector<int32_t> ids;
    for (const std::string& line : ReadLines(trace)) {
        std::istringstream fields(line);
        char kind = 0;
        int serial = 0;
        int32_t request = 0;
        if (fields >> kind >> serial >> request && kind == 'h') {
            ids.push_back(request);
        }
    }
    return ids;
}

// The window needs a display of its own and a way to click like a mouse.
class HallWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbMissingReason().empty()) {
            GTEST_SKIP() << "needs an X server of its own: " << test::XvfbMissingReason();
        }
        if (test::FindProgram("xdotool").empty()) {
            GTEST_SKIP() << "needs xdotool (Debian package xdotool) to click";
        }
    }
};

// A table's five chairs stay clear of the table drawn among them and of each other, and each
// tells a screen reader its table and chair besides who sits there.
TEST(HallTableTile, ChairsKeepClearAndSayWhereTheyAre) {
    lobby::wire::TableSummary table;
    table.set_table_no(2);
    auto* first = table.add_chairs();
    first->set_chair_no(0);
    first->set_name("张三");
    first->set_user_id(7);
    first->set_ready(true);
    auto* bot = table.add_chairs();
    bot->set_chair_no(3);
    bot->set_name("电脑乙");
    bot->set_user_id(8);
    bot->set_bot(true);
    CTableTile tile(table, 7, [](int, bool) {});
    const QRect felt = CTableTile::FeltRect().toAlignedRect();
    for (int c = 0; c < 5; ++c) {
        const QRect chair = tile.Chair(c)->geometry();
        EXPECT_TRUE(tile.rect().contains(chair)) << c;
        EXPECT_FALSE(chair.intersects(felt)) << "chair " << c << " covers the table";
        for (int d = c + 1; d < 5; ++d) {
            EXPECT_FALSE(chair.intersects(tile.Chair(d)->geometry())) << c << " and " << d;
        }
    }
    EXPECT_EQ(tile.Chair(0)->accessibleName(), QStringLiteral("第3桌 1号座位：张三，已准备"));
    EXPECT_EQ(tile.Chair(1)->accessibleName(), QStringLiteral("第3桌 2号座位：空位"));
    EXPECT_EQ(tile.Chair(3)->accessibleName(), QStringLiteral("第3桌 4号座位：电脑乙，电脑玩家"));
}

// Every control a user acts on has a name a screen reader can say: in the log-in dialog, in
// the hall's window, and in the table window of the real client, which walks its own windows
// every 2 s and writes what it finds to a file.
TEST_F(HallWindow, EveryControlOfTheHallAndTheTableWindowIsNamed) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 2, {}}, &error)) << error;
    const std::string home = UseOwnHome(platform);
    const std::string audit = home + "client-access.txt";
    const std::string client = home + "client.sh";
    const std::string bin = lobby::testing::CLobbyPlatform::BinDir();
    kelt::test::TempFolder::Write(client, "#!/bin/sh\nKELT_ACCESS_AUDIT='" + audit + "' exec '" +
                                              bin + "kelt-client' \"$@\"\n");
    ::chmod(client.c_str(), 0700);
    shell::HallKey key{};
    ASSERT_TRUE(shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key));
    CHallWindow window({client, bin + "kelt-bot"}, key);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    CLobbyLoginDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.UseInvitation(QString("kelt://127.0.0.1:%1/?fp=%2")
                                         .arg(platform.LobbyPort())
                                         .arg(QString::fromStdString(platform.Fingerprint()))));
    using testing::IsEmpty;
    EXPECT_THAT(ui::UnnamedControls(&dialog), IsEmpty()) << "the log-in dialog";
    ASSERT_TRUE(LogIn(window, dialog, platform, &error)) << error;
    dialog.hide();
    ASSERT_TRUE(WaitUntil([&] { return window.LoggedIn() && window.RoomList()->count() == 1; }, 15))
        << window.Status()->text().toStdString();
    ASSERT_TRUE(SitDown(window, 2)) << window.Status()->text().toStdString();
    EXPECT_THAT(ui::UnnamedControls(&window), IsEmpty()) << "the hall's window, seated";

    // Two walks of the client's shown table window.
    const auto walks = [&] {
        const std::vector<std::string> lines = ReadLines(audit);
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("walk ", 0) == 0; });
    };
    ASSERT_TRUE(WaitUntil([&] { return walks() >= 2; }, 40)) << "the client never walked";
    std::vector<std::string> unnamed;
    for (const std::string& line : ReadLines(audit)) {
        if (line.rfind("walk ", 0) != 0) {
            unnamed.push_back(line);
        }
    }
    EXPECT_THAT(unnamed, IsEmpty()) << "the table window";
}

TEST_F(HallWindow, SitsDownByClickingAndRejoinsTheRunningHand) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    // The server waits for an absent player's move long enough for him to come back.
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 2, {{"ActDelaySeconds", "10"}}}, &error))
        << error;
    const std::string home = UseOwnHome(platform);
    const std::string logs = home + "logs/";
    shell::HallKey key{};
    ASSERT_TRUE(shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key));
    // kelt-bot stands in for the client's window; the user's own one thinks for a while
    // before each move, so that it can be caught on its turn.
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    const std::string client = home + "client.sh";
    kelt::test::TempFolder::Write(client,
                                  "#!/bin/sh\nKELT_BOT_DELAY_MS=150 exec '" + bot + "' \"$@\"\n");
    ::chmod(client.c_str(), 0700);
    CHallWindow window({client, bot}, key);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    CLobbyLoginDialog dialog;
    ASSERT_TRUE(LogIn(window, dialog, platform, &error)) << error;
    dialog.Remember();

    ASSERT_TRUE(WaitUntil([&] { return window.LoggedIn() && window.RoomList()->count() == 1; }, 15))
        << window.Status()->text().toStdString();
    EXPECT_TRUE(window.RoomList()->item(0)->text().contains(QStringLiteral("测试房间")));
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 2) != nullptr; }, 10));
    EXPECT_EQ(window.ChairButton(0, 2)->text(), QStringLiteral("空位"));
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 2)->isVisible(); }, 5));

    ASSERT_TRUE(RealClick(window.ChairButton(0, 2)));
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->IsSeated(); }, 10))
        << window.Status()->text().toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return window.ChairButton(0, 2) != nullptr &&
                   window.ChairButton(0, 2)->text() == QStringLiteral("窗口用户");
        },
        10))
        << "the table shows the user in his chair";
    EXPECT_TRUE(window.Hall()->ClientRunning()) << "the seat started the client";
    ASSERT_EQ(window.UserList()->count(), 1);
    EXPECT_EQ(window.UserList()->item(0)->text(), QStringLiteral("窗口用户  第1桌"))
        << "the room's users";
    // His client pressed start: the chair shows the server's ready mark.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QPushButton* chair = window.ChairButton(0, 2);
            return chair != nullptr && chair->property("ready").toBool();
        },
        10))
        << "no ready mark on his chair";

    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform.Database())));
    int32_t userId = 0;
    for (int32_t id = 100000; id < 100005; ++id) {
        server::UserRecord u;
        if (store.FindUser(id, &u) && u.name == "窗口用户") {
            userId = id;
        }
    }
    ASSERT_NE(userId, 0);
    server::SeatTicket ticket;
    EXPECT_TRUE(store.FindSeatTicket(userId, &ticket) && ticket.chair_no == 2 &&
                ticket.watcher == 0)
        << "the lobby's ticket for chair 2 is in the server's store";

    ASSERT_TRUE(RealClick(window.BotsButton()));

    // The client is caught on its turn after it has played in the deal (stopped, so that
    // what it logged is what it held), then dies.
    const std::string log = logs + "bot-" + std::to_string(userId) + ".log";
    const int pid = window.Hall()->ClientPid();
    ASSERT_GT(pid, 0);
    LoggedHand atDeath;
    const auto caught = [&] {
        atDeath = ReadHand(ReadLines(log), 0);
        return atDeath.onTurn && atDeath.plays > 0 && !atDeath.held.empty();
    };
    bool stopped = false;
    for (int tries = 0; tries < 100 && !stopped; ++tries) {
        ASSERT_TRUE(WaitUntil(caught, 20)) << "the client never came to its turn";
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        stopped = caught();  // no move begun before it stopped
        if (!stopped) {
            ::kill(pid, SIGCONT);
        }
    }
    ASSERT_TRUE(stopped);
    const size_t before = ReadLines(log).size();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.RejoinButton()->isEnabled(); }, 10));
    EXPECT_TRUE(window.Hall()->IsSeated()) << "the seat is kept";
    const int64_t deals = store.CountDeals();
    ASSERT_TRUE(RealClick(window.RejoinButton()));
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->ClientRunning(); }, 5));
    EXPECT_NE(window.Hall()->ClientPid(), pid);

    // The new client is given the running deal with the hand the old one held.
    LoggedHand resumed;
    ASSERT_TRUE(WaitUntil(
        [&] {
            resumed = ReadHand(ReadLines(log), before);
            return !resumed.restoredHand.empty();
        },
        10))
        << "the rejoined client shows no resumed table";
    EXPECT_EQ(resumed.restoredHand, atDeath.held) << "the same cards as before it died";
    ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() >= deals + 1; }, 60))
        << "the resumed deal was not settled";
    EXPECT_TRUE(window.Hall()->ClientRunning()) << "the rejoined client is still there";
    // The server's record of that deal: dealt that hand, less the plays made before.
    bool found = false;
    server::DealRecord deal;
    for (int32_t back = 0; back < 8 && !found; ++back) {
        found = store.UserDeal(userId, back, &deal, nullptr) && deal.users[2] == userId &&
                RecordedHandAfter(deal, 2, 0) == atDeath.dealt;
    }
    ASSERT_TRUE(found) << "no recorded deal with the hand dealt before the client died";
    EXPECT_EQ(RecordedHandAfter(deal, 2, atDeath.plays), resumed.restoredHand);
    server::SeatTicket kept;
    EXPECT_TRUE(store.FindSeatTicket(userId, &kept) && kept.chair_no == 2)
        << "the seat is still his";

    // The address and the fingerprint are remembered for the next start, the password not.
    CLobbyLoginDialog again;
    EXPECT_EQ(again.AddressEdit()->text(), QString("127.0.0.1:%1").arg(platform.LobbyPort()));
    EXPECT_EQ(again.FingerprintEdit()->text().toStdString(), platform.Fingerprint());
    EXPECT_TRUE(again.PasswordEdit()->text().isEmpty());
}

// Seated in one of two rooms when that room's server dies: the window says so, the seat and
// its clients are gone, the room leaves the list and the user sits down in the other room.
TEST_F(HallWindow, AGoneServerTakesItsRoomAndTheSeatAlong) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "一号房间", 1, {}}, &error)) << error;
    ASSERT_TRUE(platform.StartServer({2, "二号房间", 1, {}}, &error)) << error;
    UseOwnHome(platform);
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    const std::unique_ptr<CHallWindow> opened = OpenLoggedIn(platform, {bot, bot}, &error);
    ASSERT_TRUE(opened) << error;
    CHallWindow& window = *opened;
    ASSERT_TRUE(WaitUntil([&] { return window.LoggedIn() && window.RoomList()->count() == 2; }, 15))
        << window.Status()->text().toStdString();
    const auto rowOf = [&](int32_t roomId) {
        for (int i = 0; i < window.RoomList()->count(); ++i) {
            if (window.RoomList()->item(i)->data(Qt::UserRole).toInt() == roomId) {
                return i;
            }
        }
        return -1;
    };
    const QPushButton* firstRoomsChair = window.ChairButton(0, 0);
    window.RoomList()->setCurrentRow(rowOf(2));
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 0) != firstRoomsChair; }, 10))
        << "the second room's tables are shown";
    ASSERT_TRUE(SitDown(window, 0)) << window.Status()->text().toStdString();
    EXPECT_TRUE(window.Status()->text().contains(QStringLiteral("二号房间")));
    ASSERT_TRUE(RealClick(window.BotsButton()));
    server::CUserStore store;
    ASSERT_TRUE(test::Ok(store.Open(platform.Database())));
    ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() > 0; }, 30)) << "the table plays";

    platform.KillServer(2);
    const QString gone = QStringLiteral(
        "本房间的游戏服务器断开了，没有打完的一局不计输赢。服务器恢复后会自动让你回到原来的座位。");
    EXPECT_TRUE(WaitUntil([&] { return window.Status()->text() == gone; }, 10))
        << window.Status()->text().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !window.Hall()->IsSeated(); }, 10));
    // The window would wait for the server; this client (kelt-bot) closes itself instead.
    EXPECT_TRUE(WaitUntil([&] { return !window.Hall()->ClientRunning(); }, 10))
        << "the table's clients ended";
    ASSERT_TRUE(WaitUntil([&] { return window.RoomList()->count() == 1 && rowOf(1) == 0; }, 10))
        << "only the living room is listed";
    // The lists refresh every 2 s: the gone room is not asked for again, the text stays.
    QTest::qWait(2500);
    EXPECT_EQ(window.Status()->text().toStdString(), gone.toStdString());
    EXPECT_TRUE(SitDown(window, 1)) << window.Status()->text().toStdString();
    EXPECT_TRUE(window.Status()->text().contains(QStringLiteral("一号房间")));
}

// The user's client says goodbye; the hall leaves the table and asks the server whether it is
// still there (a client that lost its server ends the same way). The window keeps turning
// meanwhile: here its thread ends the server in the middle of the question, and the window
// tells the user that the server has gone.
TEST_F(HallWindow, KeepsTurningWhileItAsksWhetherTheServerIsThere) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    // The clients are sent to an address of the test's own, where nothing but the hall's
    // question arrives (the client below never goes to the server).
    platform.AnnounceServerAt(1, "127.0.0.2");
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {}}, &error)) << error;
    std::optional<LoopbackListener> asked(std::in_place, "127.0.0.2", platform.ServerPort(1));
    UseOwnHome(platform);
    // Says hello, takes the roster and says goodbye with its exit report.
    const std::string client = lobby::testing::CLobbyPlatform::BinDir() + "hall_link_probe";
    const std::unique_ptr<CHallWindow> opened = OpenLoggedIn(platform, {client, client}, &error);
    ASSERT_TRUE(opened) << error;
    CHallWindow& window = *opened;
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 1) != nullptr; }, 15))
        << window.Status()->text().toStdString();
    window.ChairButton(0, 1)->click();
    const QString gone = QStringLiteral(
        "本房间的游戏服务器断开了，没有打完的一局不计输赢。服务器恢复后会自动让你回到原来的座位。");
    const bool told = WaitUntil(
        [&] {
            if (asked && asked->Pending(0)) {
                asked.reset();  // the question has reached it: the server is killed
            }
            return window.Status()->text() == gone;
        },
        10);
    EXPECT_TRUE(told) << window.Status()->text().toStdString();
    EXPECT_FALSE(asked) << "the hall never asked";
    EXPECT_FALSE(window.Hall()->IsSeated());
}

// The user's client says goodbye and then ignores SIGTERM: the window leaves the table at once
// while the client still runs, and kills it once its grace time is over.
TEST_F(HallWindow, LeavesTheTableWithoutWaitingForAClientThatIgnoresTerm) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {}}, &error)) << error;
    UseOwnHome(platform);
    const std::string probe = lobby::testing::CLobbyPlatform::BinDir() + "hall_link_probe";
    const std::string client = platform.Dir() + "stubborn-client";
    const std::string pidFile = platform.Dir() + "stubborn-client.pid";
    {
        std::ofstream script(client);
        script << "#!/bin/sh\necho $$ > '" << pidFile << "'\ntrap '' TERM\nexec '" << probe
               << "' \"$@\"\n";
    }
    ASSERT_EQ(::chmod(client.c_str(), 0700), 0);
    const std::unique_ptr<CHallWindow> opened = OpenLoggedIn(platform, {client, probe}, &error);
    ASSERT_TRUE(opened) << error;
    CHallWindow& window = *opened;
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 1) != nullptr; }, 15))
        << window.Status()->text().toStdString();
    window.ChairButton(0, 1)->click();
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->IsSeated(); }, 10));
    ASSERT_TRUE(WaitUntil([&] { return !window.Hall()->IsSeated(); }, 15));
    const std::vector<std::string> pid = ReadLines(pidFile);
    ASSERT_EQ(pid.size(), 1u);
    const pid_t clientPid = std::atoi(pid[0].c_str());
    EXPECT_EQ(::kill(clientPid, 0), 0) << "the window waited for its client to end";
    EXPECT_TRUE(WaitUntil([&] { return ::kill(clientPid, 0) != 0; }, 10))
        << "the client that ignores SIGTERM was never killed and reaped";
}

// Seated with computer players when the lobby restarts: the status line says that the lobby
// connection is being restored, and once the hall has logged in again by itself it shows the
// table again. The restarted lobby learns the computer chairs from the server and lets them go
// unless their hall claims them (at once here): they keep their chairs.
TEST_F(HallWindow, ALobbyRestartShowsTheConnectionComingBackAndThenTheSeat) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    platform.SetLobbySetting("SeatKeepSeconds", "1");
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "测试房间", 1, {}}, &error)) << error;
    UseOwnHome(platform);
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    const std::unique_ptr<CHallWindow> opened = OpenLoggedIn(platform, {bot, bot}, &error);
    ASSERT_TRUE(opened) << error;
    CHallWindow& window = *opened;
    ASSERT_TRUE(SitDown(window, 1)) << window.Status()->text().toStdString();
    const QString seat = QStringLiteral("测试房间 第1桌");
    ASSERT_EQ(window.Status()->text().toStdString(), seat.toStdString());
    window.BotsButton()->click();
    const auto computerChairs = [&] {
        int taken = 0;
        for (int c = 0; c < 5; ++c) {
            const QPushButton* chair = window.ChairButton(0, c);
            taken += chair != nullptr && chair->text().startsWith(QStringLiteral("电脑")) ? 1 : 0;
        }
        return taken;
    };
    ASSERT_TRUE(WaitUntil([&] { return computerChairs() == 4; }, 15));

    ASSERT_EQ(platform.StopLobby(), 0);
    EXPECT_TRUE(
        WaitUntil([&] { return window.Status()->text().contains(QStringLiteral("正在恢复")); }, 10))
        << window.Status()->text().toStdString();
    EXPECT_TRUE(window.Status()->text().contains(seat)) << "the seat is still named";
    EXPECT_TRUE(window.Hall()->IsSeated());
    ASSERT_TRUE(platform.StartLobbyAgain(&error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return window.Status()->text() == seat; }, 15))
        << window.Status()->text().toStdString();
    EXPECT_TRUE(window.Hall()->IsSeated());
    QTest::qWait(3500);  // the lobby's seat keeping is over, the tables listed anew
    EXPECT_EQ(computerChairs(), 4) << "the computer players lost their chairs";
}

// The table's server dies in the middle of the play with computer players the user asked for;
// started again on its old data it gives the lobby his seat back, and the computer players come
// back with him: the table plays on without anyone asking again. Either the lobby tells the
// hall first that the server has gone, or the user's client does (the lobby held still).
TEST_F(HallWindow, AServerThatReturnsBringsBackTheSeatAndItsComputerPlayers) {
    const auto play = [](bool clientTellsFirst) {
        lobby::testing::CLobbyPlatform platform;
        std::string error;
        ASSERT_TRUE(platform.StartLobby(&error)) << error;
        const lobby::testing::CLobbyPlatform::ServerPlan room{1, "测试房间", 1, {}};
        ASSERT_TRUE(platform.StartServer(room, &error)) << error;
        UseOwnHome(platform);
        const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
        const std::unique_ptr<CHallWindow> opened = OpenLoggedIn(platform, {bot, bot}, &error);
        ASSERT_TRUE(opened) << error;
        CHallWindow& window = *opened;
        ASSERT_TRUE(SitDown(window, 0)) << window.Status()->text().toStdString();
        window.BotsButton()->click();
        server::CUserStore store;
        ASSERT_TRUE(test::Ok(store.Open(platform.Database())));
        ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() > 0; }, 30)) << "the table plays";

        if (clientTellsFirst) {
            platform.Lobby().Kill(SIGSTOP);
        }
        platform.KillServer(1);
        const QString gone = QStringLiteral(
            "本房间的游戏服务器断开了，没有打完的一局不计输赢。服务器恢复后会自动让你回到原来的座位"
            "。");
        const bool told = WaitUntil([&] { return window.Status()->text() == gone; }, 10);
        if (clientTellsFirst) {
            // A client that ends without its exit report (kelt-bot now and then) leaves the
            // window seated until the lobby speaks: then the lobby tells after all.
            platform.Lobby().Kill(SIGCONT);
        }
        ASSERT_TRUE(told || (clientTellsFirst &&
                             WaitUntil([&] { return window.Status()->text() == gone; }, 10)))
            << window.Status()->text().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !window.Hall()->IsSeated(); }, 10));
        const int64_t atRestart = store.CountDeals();
        ASSERT_TRUE(platform.StartServer(room, &error)) << error;
        ASSERT_TRUE(WaitUntil([&] { return window.Hall()->IsSeated(); }, 15))
            << "the seat was not given back: " << window.Status()->text().toStdString();
        EXPECT_EQ(window.Status()->text().toStdString(), "测试房间 第1桌");
        EXPECT_TRUE(WaitUntil([&] { return store.CountDeals() >= atRestart + 2; }, 40))
            << "the table does not play again: its computer players did not come back";
    };
    for (const bool clientTellsFirst : {false, true}) {
        SCOPED_TRACE(clientTellsFirst ? "the client tells first" : "the lobby tells first");
        play(clientTellsFirst);
    }
}

// The real game window at a table whose server is killed (SIGKILL) and started again: the window
// stays open, says on the table that the server is gone and that the deal does not count, and the
// hall's window says what happened and what comes next. When the server is back the hall gives
// the same window its seat again: it connects anew, is told of the computer players, and the
// table plays on. With KELT_TEST_SHOTS naming a folder, the window's states are saved there.
TEST_F(HallWindow, TheGameWindowWaitsForItsServerAndPlaysOnWhenItReturns) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    const lobby::testing::CLobbyPlatform::ServerPlan room{1, "测试房间", 1, {}};
    ASSERT_TRUE(platform.StartServer(room, &error)) << error;
    const std::string home = UseOwnHome(platform);
    const std::string trace = home + "ui-trace.txt";
    ::setenv("KELT_UI_TRACE", trace.c_str(), 1);  // for the game window the hall starts
    struct TraceOff {
        ~TraceOff() { ::unsetenv("KELT_UI_TRACE"); }
    } traceOff;
    const std::string bin = lobby::testing::CLobbyPlatform::BinDir();
    const std::unique_ptr<CHallWindow> opened =
        OpenLoggedIn(platform, {bin + "kelt-client", bin + "kelt-bot"}, &error);
    ASSERT_TRUE(opened) << error;
    CHallWindow& window = *opened;
    ASSERT_TRUE(SitDown(window, 0)) << window.Status()->text().toStdString();
    window.BotsButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->ClientRunning(); }, 10));
    const int pid = window.Hall()->ClientPid();
    // The computer players enter and press start: the window hears of them.
    const auto heard = [&](size_t from, int32_t id) {
        const std::vector<int32_t> ids = HandledNotifications(trace);
        return std::count(ids.begin() + static_cast<std::ptrdiff_t>(std::min(from, ids.size())),
                          ids.end(), id);
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return heard(0, protocol::GN_PLAYER_ENTERED) + heard(0, protocol::GR_START_GAME) >= 4;
        },
        40))
        << "the window never entered its table";
    const char* shots = std::getenv("KELT_TEST_SHOTS");
    const auto shoot = [&](const std::string& name) {
        if (shots != nullptr) {
            QTest::qWait(500);  // painted
            OutputOf("sh",
                     {"-c", "xwd -root -silent | convert xwd:- '" + std::string(shots) + "/" +
                                name + ".png'"},
                     home + "shot.out");
            window.grab().save(
                QString::fromStdString(std::string(shots) + "/" + name + "-hall.png"));
        }
    };
    shoot("1-seated");

    platform.KillServer(1);
    const QString gone = QStringLiteral(
        "本房间的游戏服务器断开了，没有打完的一局不计输赢。服务器恢复后会自动让你回到原来的座位。");
    EXPECT_TRUE(WaitUntil([&] { return window.Status()->text() == gone; }, 10))
        << window.Status()->text().toStdString();
    QTest::qWait(1500);  // a window that went would have gone by now
    EXPECT_EQ(window.Hall()->ClientPid(), pid) << "the game window stays open";
    EXPECT_FALSE(window.Hall()->IsSeated());
    shoot("2-waiting");

    const size_t before = HandledNotifications(trace).size();
    ASSERT_TRUE(platform.StartServer(room, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->IsSeated(); }, 15))
        << "the seat was not given back: " << window.Status()->text().toStdString();
    EXPECT_EQ(window.Status()->text().toStdString(), "测试房间 第1桌");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return heard(before, protocol::GN_PLAYER_ENTERED) +
                       heard(before, protocol::GR_START_GAME) >=
                   4;
        },
        40))
        << "the window did not enter the returned server's table";
    EXPECT_EQ(window.Hall()->ClientPid(), pid) << "the same window came back to life";
    shoot("3-back");
}

}  // namespace
}  // namespace kelt::hall::window
