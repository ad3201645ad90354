// The hall's window against a real lobby and game server: log in through the dialog, pick the
// room, sit down by clicking a chair, fill the table with computer players and play.
#include "hall/window/hall_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>

#include "hall/window/lobby_login_dialog.h"
#include "lobby_platform.h"
#include "platform/folders.h"
#include "server/user_store.h"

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

TEST(HallWindow, SitsDownByClickingAChairAndPlaysWithComputerPlayers) {
    lobby::testing::CLobbyPlatform platform;
    std::string error;
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer(&error)) << error;
    // The window's user has a data folder of his own.
    const std::string home = platform.Dir() + "window/";
    platform::MakeDirectories(home + "temp", 0700);
    ::setenv("KELT_SYSTEM_DIR", home.c_str(), 1);
    ::setenv("KELT_TEMP_DIR", (home + "temp/").c_str(), 1);
    ::setenv("KELT_BOT_DELAY_MS", "0", 1);
    shell::HallKey key{};
    ASSERT_TRUE(shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key));
    const std::string bot = lobby::testing::CLobbyPlatform::BinDir() + "kelt-bot";
    CHallWindow window({bot, bot}, key);  // kelt-bot stands in for the client's window
    window.show();

    CLobbyLoginDialog dialog;
    dialog.AddressEdit()->setText(QString("127.0.0.1:%1").arg(platform.LobbyPort()));
    dialog.FingerprintEdit()->setText(QString::fromStdString(platform.Fingerprint()));
    dialog.NameEdit()->setText(QStringLiteral("窗口用户"));  // typed keys are ASCII only
    QTest::keyClicks(dialog.PasswordEdit(), "window-password");
    dialog.RegisterBox()->setChecked(true);
    ASSERT_TRUE(window.LogIn(dialog.Entry(), &error)) << error;
    dialog.Remember();

    ASSERT_TRUE(WaitUntil([&] { return window.LoggedIn() && window.RoomList()->count() == 1; }, 15))
        << window.Status()->text().toStdString();
    EXPECT_TRUE(window.RoomList()->item(0)->text().contains(QStringLiteral("测试房间")));
    ASSERT_TRUE(WaitUntil([&] { return window.ChairButton(0, 2) != nullptr; }, 10));
    EXPECT_EQ(window.ChairButton(0, 2)->text(), QStringLiteral("空位"));

    QTest::mouseClick(window.ChairButton(0, 2), Qt::LeftButton);
    server::CUserStore store;
    ASSERT_TRUE(store.Open(platform.Database(), &error)) << error;
    server::SeatTicket ticket;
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

    QTest::mouseClick(window.BotsButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return store.CountDeals() >= 2; }, 40))
        << "deals settled: " << store.CountDeals();
    bool found = false;
    for (int32_t id = 100000; id < 100005 && !found; ++id) {
        server::UserRecord u;
        if (store.FindUser(id, &u) && u.name == "窗口用户") {
            found =
                store.FindSeatTicket(id, &ticket) && ticket.chair_no == 2 && ticket.watcher == 0;
            EXPECT_GE(u.wins + u.losses + u.draws, 1);
        }
    }
    EXPECT_TRUE(found) << "the lobby's ticket for chair 2 is in the server's store";

    // The client dies in the middle of the game: the seat is kept, and 重新加入 starts it again.
    const int pid = window.Hall()->ClientPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.RejoinButton()->isEnabled(); }, 10));
    EXPECT_TRUE(window.Hall()->IsSeated());
    const int64_t before = store.CountDeals();
    QTest::mouseClick(window.RejoinButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return window.Hall()->ClientRunning(); }, 5));
    EXPECT_NE(window.Hall()->ClientPid(), pid);
    EXPECT_TRUE(WaitUntil([&] { return store.CountDeals() >= before + 2; }, 60))
        << "the deals go on: " << store.CountDeals() - before << " more";
    EXPECT_TRUE(window.Hall()->ClientRunning()) << "the rejoined client is still there";
    server::SeatTicket kept;
    for (int32_t id = 100000; id < 100005; ++id) {
        server::UserRecord u;
        if (store.FindUser(id, &u) && u.name == "窗口用户") {
            EXPECT_TRUE(store.FindSeatTicket(id, &kept) && kept.chair_no == 2)
                << "the seat is still his";
        }
    }

    // The address and the fingerprint are remembered for the next start, the password not.
    CLobbyLoginDialog again;
    EXPECT_EQ(again.AddressEdit()->text(), QString("127.0.0.1:%1").arg(platform.LobbyPort()));
    EXPECT_EQ(again.FingerprintEdit()->text().toStdString(), platform.Fingerprint());
    EXPECT_TRUE(again.PasswordEdit()->text().isEmpty());
}

}  // namespace
}  // namespace kelt::hall::window
