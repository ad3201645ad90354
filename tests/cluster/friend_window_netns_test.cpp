// A friend on another machine joins from an invitation link: the host's lobby and game server
// in one network namespace, the friend's real kelt-hall-window program in another, on the
// test's Xvfb display. The friend's program gets the link on its command line; the only text
// typed (through the X server, as a keyboard would) is a name and a password, with Tab, space
// and Return to move on, tick 注册新用户 and press the button. The hall's window then opens
// on the link's room: the friend is in. Root only (network namespaces); skipped otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "lobby/wire/invitation.h"
#include "lobby_platform.h"
#include "net_namespaces.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "xvfb_display.h"

namespace kelt::cluster {
namespace {

using lobby::testing::CLobbyPlatform;

// Runs xdotool with the arguments; true when it succeeded.
bool XDoTool(const std::string& display, const std::vector<std::string>& args,
             std::string* output = nullptr) {
    platform::CProcess process;
    platform::ProcessOptions options;
    options.environment = {"DISPLAY=" + display};
    const std::string log = platform::GetTempDir() + "xdotool.out";
    options.outputFile = log;
    std::remove(log.c_str());
    int code = -1;
    if (!process.Start(test::FindProgram("xdotool"), args, options) ||
        !process.Wait(20000, &code)) {
        process.Kill();
        process.Wait(-1);
        return false;
    }
    if (output != nullptr) {
        std::ifstream in(log);
        output->assign(std::istreambuf_iterator<char>(in), {});
    }
    return code == 0;
}

TEST(FriendFromAnotherMachine, JoinsFromTheLinkTypingOnlyANameAndAPassword) {
    std::string why = CNetNamespaces::Missing();
    if (why.empty() && test::FindProgram("xdotool").empty()) {
        why = "needs xdotool (Debian package xdotool) to type";
    }
    if (why.empty() && !test::XvfbMissingReason().empty()) {
        why = "needs an X server of its own: " + test::XvfbMissingReason();
    }
    if (!why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    const std::string display = std::getenv("DISPLAY");
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"host", "friend"}, &error)) << error;
    CLobbyPlatform platform;
    platform.PlaceLobby({net.Exec("host"), net.Address("host")});
    platform.PlaceServer(1, {net.Exec("host"), net.Address("host")});
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer({1, "朋友房间", 1, {}}, &error)) << error;
    const std::string link = lobby::wire::FormatInvitation(
        {net.Address("host"), platform.LobbyPort(), platform.Fingerprint(), 1, ""});

    const std::string home = platform.Dir() + "friend/";
    platform::MakeDirectories(home + "temp", 0700);
    std::vector<std::string> command = net.Exec("friend");
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), {"env", "DISPLAY=" + display, "KELT_SYSTEM_DIR=" + home,
                                   "KELT_TEMP_DIR=" + home + "temp/", "QT_QPA_PLATFORM=xcb",
                                   CLobbyPlatform::BinDir() + "kelt-hall-window", link});
    platform::CProcess window;
    platform::ProcessOptions options;
    options.outputFile = home + "window.log";
    ASSERT_TRUE(window.Start(program, command, options));

    // The dialog, with the link read in and the keyboard in the name field.
    std::string id;
    ASSERT_TRUE(XDoTool(display, {"search", "--sync", "--onlyvisible", "--name", "登录大厅"}, &id));
    id = id.substr(0, id.find('\n'));
    ASSERT_TRUE(XDoTool(display, {"windowfocus", "--sync", id}));
    ASSERT_TRUE(XDoTool(display, {"type", "--delay", "20", "friend"}));
    ASSERT_TRUE(XDoTool(display, {"key", "Tab"}));
    ASSERT_TRUE(XDoTool(display, {"type", "--delay", "20", "friend-password"}));
    ASSERT_TRUE(XDoTool(display, {"key", "Tab", "space", "Return"}));

    // Logged in: the dialog gives way to the hall's window.
    std::string hall;
    const bool opened =
        XDoTool(display, {"search", "--sync", "--onlyvisible", "--name", "kelt 游戏大厅"}, &hall);
    EXPECT_TRUE(opened) << "the hall's window did not open";
    EXPECT_TRUE(window.IsRunning());
    window.Kill();
    window.Wait(5000);
    if (!opened) {
        std::ifstream in(home + "window.log");
        ADD_FAILURE() << std::string(std::istreambuf_iterator<char>(in), {});
    }
}

}  // namespace
}  // namespace kelt::cluster
