/*
 * Drives the application's start-up, exit and restart without a real window or game server, and
 * checks what the hall receives. Subclasses replace the outside steps with recorders, while the
 * base class still decides the order, parses the launch line and builds the restart line. The
 * fixture runs a link server that receives only while a test polls it. Its environment variables
 * point into a temporary folder and must be set before the hall key is written, and the server
 * must listen before an application starts.
 */
#include "shell/game_app.h"

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/temp_folder.h"
#include "shell/hall_key.h"
#include "shell/local_paths.h"

namespace kelt::shell {
namespace {

using test::ScopedEnv;
using test::TempFolder;

const HallKey kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
// Fields are split by bars and counted from 0 here: 3 is the port the fixture listens on, 5 the
// user id, 6 and 7 the seating, 8 the watcher flag, 9 the restarted flag, 11 the server port and
// 12 to 14 the room values. The quotes belong to the string.
constexpr const char* kLine = "\"7|srv|3|4242|0|1001|5|2|0|0|Caption|0|4|64|0\"";

// Records the order of the steps; each can be made to fail.
class RecordingApp final : public CCardGameApp {
public:
    std::vector<std::string> steps;
    // Compared with the name passed to Step; left empty it fails nothing, since no step has an
    // empty name.
    std::string failAt;
    bool openConnection = true;
    bool proxyFailed = false;
    bool versionOk = true;
    bool answerYes = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    std::vector<std::string> messages;
    std::vector<std::string> waitTexts;
    std::vector<int> sounds;

protected:
    // Records before deciding, so a failed step is still the last entry in the list. Steps that
    // push their name directly ignore failAt and have their own switches or cannot fail.
    bool Step(const std::string& name) {
        steps.push_back(name);
        return name != failAt;
    }
    // The base runs first, so a failure there leaves no "settings" entry and the real values are
    // loaded before the step counts as done.
    bool ReadGameSettings() override {
        return CCardGameApp::ReadGameSettings() && Step("settings");
    }
    bool OpenLog() override { return Step("log"); }
    bool LoadSkin() override { return Step("skin"); }
    // Recorded before the base parses, the reverse of the settings step, so "parse" appears even
    // when the base refuses the line.
    bool ParseCommandLine(std::string_view line) override {
        return Step("parse") && CCardGameApp::ParseCommandLine(line);
    }
    bool AskStartHall() override {
        steps.push_back("ask");
        return answerYes;
    }
    void ConnectHallLink() override {
        steps.push_back("hall");
        CCardGameApp::ConnectHallLink();
    }
    bool InitSockets() override { return Step("sockets"); }
    bool StartCommRelay() override { return Step("relay"); }
    // The host is filled in on every call, so a test can tell that its name reaches the user only
    // when the proxy flag is set too.
    bool OpenConnection(bool& proxy, std::string& host) override {
        steps.push_back("open");
        proxy = proxyFailed;
        host = "proxy.example";
        return openConnection;
    }
    // On refusal the required version 4.2 is stored in the base as well as the text being
    // returned; the exit report later carries both numbers.
    bool CheckVersion(std::string& text) override {
        steps.push_back("version");
        if (!versionOk) {
            SetRequiredVersion(4, 2);
            text = "您的游戏程序需要更新。";
        }
        return versionOk;
    }
    bool CreateMainWindow() override { return Step("window"); }
    void SetNotifyTarget() override { steps.push_back("target"); }
    void TellHallGameStarted() override {
        steps.push_back("started");
        CCardGameApp::TellHallGameStarted();
    }
    void ShowMainWindow() override { steps.push_back("show"); }
    void ShowMessage(std::string_view text, MessageIcon) override { messages.emplace_back(text); }
    void ShowWaitText(std::string_view text) override { waitTexts.emplace_back(text); }
    void HideWait() override { steps.push_back("hide"); }
    void PauseForUser(int ms) override { steps.push_back("pause" + std::to_string(ms)); }
    bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
        started.emplace_back(program, args);
        return true;
    }
    void PlaySoundResource(int id, int) override { sounds.push_back(id); }
};

// An application with a roster's room record, as the client and the computer player have.
class RoomRecordApp final : public CCardGameApp {
public:
    using CCardGameApp::ParseCommandLine;
    protocol::RoomInfo room;
    std::vector<std::string> startedWith;

protected:
    // Hands the base a record owned by this object, so the test can change it as a roster would
    // and read the effect back through the application.
    protocol::RoomInfo* RoomRecord() override { return &room; }
    bool OpenConnection(bool&, std::string&) override { return true; }
    bool CheckVersion(std::string&) override { return true; }
    bool CreateMainWindow() override { return true; }
    bool StartProgram(const std::string&, const std::vector<std::string>& args) override {
        startedWith = args;
        return true;
    }
};

// Filled from inside the server's Poll. Hellos and messages pile up, but a report replaces the one
// before it, so a test expecting a second report must clear the first.
struct HallRecorder final : IHallLinkListener {
    void OnHallClientHello(int, const HallHello& h) override { hellos.push_back(h); }
    void OnHallExitReport(int, bool wasPlaying, std::span<const std::uint8_t> r) override {
        reportWasPlaying = wasPlaying;
        report.assign(r.begin(), r.end());
    }
    void OnHallPostedMessage(int, std::uint32_t m, std::int32_t p1, std::int32_t p2) override {
        messages.push_back({m, p1, p2});
    }
    void OnHallClientGone(int) override { ++gone; }
    std::vector<HallHello> hellos;
    std::vector<std::uint8_t> report;
    bool reportWasPlaying = false;
    std::vector<std::array<std::int64_t, 3>> messages;
    int gone = 0;
};

// Reads the 32-bit value at byte 4 * index, lowest byte first: E9 03 00 00 gives 233 + 3 * 256 =
// 1001. The top byte is widened to unsigned before the shift so that it can reach the sign bit.
// There is no bounds check, so callers assert the report's size first.
std::int32_t ReportInt(const std::vector<std::uint8_t>& r, int index) {
    const auto* p = r.data() + 4 * index;
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
}

class ShellGameAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The same key goes into the platform ini and to the server, so both ends of the link can
        // agree on it.
        ASSERT_TRUE(WriteHallKey(platform::GetPlatformIniPath(), kKey));
        ASSERT_TRUE(hall_.Listen(4242, kKey));
    }
    // Stops as soon as the condition holds, or after 200 polls. Running out is not reported as a
    // failure, so each caller must check the result itself.
    void Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            hall_.Poll(recorder_, 10);
        }
    }

    // Declared first because the initialisers below call its Dir(); members are destroyed in
    // reverse, so the folder also outlives the variables that point into it.
    TempFolder data_;
    ScopedEnv exe_{"KELT_EXE_DIR", data_.Dir() + "game"};
    ScopedEnv system_{"KELT_SYSTEM_DIR", data_.Dir() + "system"};
    ScopedEnv hallDir_{"KELT_HALL_DIR", data_.Dir() + "hall"};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", data_.Dir()};
    CHallLinkServer hall_;
    HallRecorder recorder_;
};

TEST_F(ShellGameAppTest, StartUpRunsItsStepsInOrderAndTellsTheHall) {
    ASSERT_TRUE(platform::MakeDirectories(data_.Dir() + "game"));
    ASSERT_TRUE(
        platform::WritePrivateProfileInt("GAMESET", "Silence", 1, data_.Dir() + "system/kelt.ini"));
    RecordingApp app;
    // The object is registered as the current application on construction, before InitInstance
    // runs.
    EXPECT_EQ(CGameApp::Current(), &app);
    ASSERT_TRUE(app.InitInstance(kLine));
    EXPECT_EQ(app.steps, (std::vector<std::string>{"settings", "log", "skin", "parse", "hall",
                                                   "sockets", "relay", "open", "version", "hide",
                                                   "window", "target", "started", "show"}));
    EXPECT_EQ(app.waitTexts, std::vector<std::string>{std::string(kTextConnecting)});
    EXPECT_EQ(app.Settings().silence, 1);
    EXPECT_EQ(app.UserId(), 1001);
    // Field 11 of the line is 0, and the application then uses 21204.
    EXPECT_EQ(app.ServerPort(), 21204);
    EXPECT_EQ(app.ShortName(), "kelt");
    EXPECT_EQ(app.VersionMajor() * 10 + app.VersionMinor(), 41);
    EXPECT_TRUE(app.IsHallWindowAlive());

    // The link is made several steps before the started message is sent, so once a message has
    // arrived the hello must be there too.
    Pump([&] { return !recorder_.messages.empty(); });
    ASSERT_EQ(recorder_.hellos.size(), 1u);
    EXPECT_EQ(recorder_.hellos[0].userId, 1001);
    EXPECT_EQ(recorder_.hellos[0].clientWindow, app.MainWindowNumber());
    ASSERT_EQ(recorder_.messages.size(), 1u);
    EXPECT_EQ(recorder_.messages[0],
              (std::array<std::int64_t, 3>{kHallGameStartedMessage, app.MainWindowNumber(), 5}));

    // With "Silence" set no sound plays.
    app.PlayGameSound(2005, 1);
    EXPECT_TRUE(app.sounds.empty());

    // The end writes the settings back and sends no report on its own.
    app.Settings().widthFlag = 1;
    app.ExitInstance();
    EXPECT_EQ(ReadWidthFlag(data_.Dir() + "system/kelt.ini"), 1);
    EXPECT_TRUE(app.started.empty());
}

TEST_F(ShellGameAppTest, NotStartedByTheHallAsksAndStartsIt) {
    platform::WritePrivateProfileString("SYSTEM", "ExePath", "/opt/hall/kelt-hall",
                                        platform::GetPlatformIniPath());
    for (const bool yes : {false, true}) {
        RecordingApp app;
        app.answerYes = yes;
        // Start-up ends with false for either answer; yes only adds the launch of the program
        // named by ExePath, with no arguments.
        EXPECT_FALSE(app.InitInstance("1|host|2|3|4|5|6|7"));
        EXPECT_EQ(app.steps, (std::vector<std::string>{"settings", "log", "skin", "parse", "ask"}));
        if (yes) {
            ASSERT_EQ(app.started.size(), 1u);
            EXPECT_EQ(app.started[0].first, "/opt/hall/kelt-hall");
            EXPECT_TRUE(app.started[0].second.empty());
        } else {
            EXPECT_TRUE(app.started.empty());
        }
    }
}

TEST_F(ShellGameAppTest, ConnectFailuresShowTheirTextThenReportToTheHall) {
    const struct {
        bool open;
        bool proxy;
        bool version;
        std::string text;
    } cases[] = {
        {false, false, true, std::string(kTextServerConnectFailed)},
        {false, true, true, "无法连接代理服务器【proxy.example】，请检查设置是否正确。"},
        {true, false, false, "您的游戏程序需要更新。"},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all cases. Without this, Pump would return at once on the
        // previous case's bytes.
        recorder_.report.clear();
        RecordingApp app;
        app.openConnection = c.open;
        app.proxyFailed = c.proxy;
        app.versionOk = c.version;
        EXPECT_FALSE(app.InitInstance(kLine));
        EXPECT_EQ(app.waitTexts, (std::vector<std::string>{std::string(kTextConnecting), c.text}));
        // The pause comes after the text is shown, leaving it readable before start-up gives up.
        EXPECT_EQ(app.steps.back(), "pause3000");
        Pump([&] { return !recorder_.report.empty(); });
        ASSERT_EQ(recorder_.report.size(), kHallExitReportSize);
        EXPECT_FALSE(recorder_.reportWasPlaying);
        EXPECT_EQ(ReportInt(recorder_.report, 0), 0);  // no main window
        EXPECT_EQ(ReportInt(recorder_.report, 1), 1001);
        // Values 4 and 8 hold the required version, 4 and 2 here; they stay 0 when the connection
        // failed before any version check.
        EXPECT_EQ(ReportInt(recorder_.report, 4), c.version ? 0 : 4);
        EXPECT_EQ(ReportInt(recorder_.report, 7), 7);
        EXPECT_EQ(ReportInt(recorder_.report, 8), c.version ? 0 : 2);
    }
}

TEST_F(ShellGameAppTest, FailingStepsEndStartUp) {
    const struct {
        const char* step;
        std::string message;
    } cases[] = {{"sockets", std::string(kTextSocketInitFailed)},
                 {"relay", std::string(kTextCommThreadFailed)},
                 {"window", ""},
                 {"skin", ""}};
    for (const auto& c : cases) {
        RecordingApp app;
        app.failAt = c.step;
        EXPECT_FALSE(app.InitInstance(kLine));
        // The failing step being last proves that nothing recorded ran after it.
        EXPECT_EQ(app.steps.back(), c.step);
        EXPECT_EQ(app.messages, c.message.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.message});
    }
}

TEST_F(ShellGameAppTest, ExitReportAndRestart) {
    RecordingApp app;
    ASSERT_TRUE(app.InitInstance(kLine));
    app.SetWasPlaying(true);
    app.SendExitReport(app.MainWindowNumber());
    Pump([&] { return !recorder_.report.empty(); });
    ASSERT_EQ(recorder_.report.size(), kHallExitReportSize);
    EXPECT_TRUE(recorder_.reportWasPlaying);
    EXPECT_EQ(ReportInt(recorder_.report, 0), app.MainWindowNumber());
    EXPECT_EQ(ReportInt(recorder_.report, 6), 1);

    // While the restart flag is set no report goes out; the end restarts the program with
    // the current seat, watcher 0 and restarted 1.
    recorder_.report.clear();
    // Replaces the 5 and 2 of the launch line, which must show up as 8 and 3 in the restart line.
    app.TakeNewSeating(8, 3);
    // Set to 1 on purpose, so the 0 expected in field 8 shows that the restart resets it.
    app.Launch().watcher = 1;
    app.SetRestartOnExit(true);
    app.SendExitReport(app.MainWindowNumber());
    app.ExitInstance();
    // A missing report cannot be waited for, so the test waits for the client to go and then
    // checks that none came.
    Pump([&] { return recorder_.gone > 0; });
    EXPECT_TRUE(recorder_.report.empty());
    ASSERT_EQ(app.started.size(), 1u);
    // The whole line is passed as one quoted argument. Field 11 now carries the 21204 in use
    // rather than the 0 received.
    EXPECT_EQ(app.started[0].second,
              std::vector<std::string>{"\"7|srv|3|4242|0|1001|8|3|0|1|Caption|21204|4|64|0\""});
}

TEST_F(ShellGameAppTest, LocalPaths) {
    RecordingApp app;
    // Needed before the path checks, because the user data file is named after the id from the
    // launch line.
    ASSERT_TRUE(app.InitInstance(kLine));
    // The settings are the user's own, beside the platform ini, not in the program folder.
    EXPECT_EQ(app.GetGameIniPath(), data_.Dir() + "system/kelt.ini");
    EXPECT_EQ(app.GetUserDataPath(), data_.Dir() + "hall/users/1001.dat");
    EXPECT_EQ(app.GetHallIniPath(), data_.Dir() + "hall/ZuzoRazu.ini");
    EXPECT_EQ(app.GetPortraitDir(), data_.Dir() + "hall/Share/Image/portrait/");
    EXPECT_EQ(GetPortraitPath(12), data_.Dir() + "hall/Share/Image/portrait/12_0.bmp");
    EXPECT_EQ(GetNoticeFilePath(3, 7), data_.Dir() + "game/temp/3_7.txt");
    EXPECT_EQ(GetDefaultSkinIniPath(), data_.Dir() + "game/skins/skin1/skin.ini");
    EXPECT_LE(app.GetMachineId().size(), 31u);
}

// Launch fields 12-14 and the room record are one storage: the line's values until the roster
// overwrites them, and a restart carries the roster's values.
TEST(ShellGameAppRoomFields, LaunchLineAndRoomRecordAreOneStorage) {
    RoomRecordApp app;
    ASSERT_TRUE(app.ParseCommandLine(kLine));
    EXPECT_EQ(app.room.RoomOptions(), 4);
    EXPECT_EQ(app.room.RoomFlags(), 64);
    // 16388 is 16384 + 4, so the line's value 4 is kept and bit 14 is added.
    app.room.SetRoomOptions(16388);  // the roster's record: bit 14 set
    app.room.SetRoomFlags(2);
    app.room.SetRoomValue(9);
    EXPECT_EQ(app.RoomOptions(), 16388);
    EXPECT_EQ(app.RoomFlags(), 2);
    // Works without InitInstance: the parsed line and the room record are enough to build the new
    // line.
    ASSERT_TRUE(app.Restart());
    ASSERT_EQ(app.startedWith.size(), 1u);
    EXPECT_EQ(app.startedWith[0], "\"7|srv|3|4242|0|1001|5|2|0|1|Caption|21204|16388|2|9\"");
}

}  // namespace
}  // namespace kelt::shell
