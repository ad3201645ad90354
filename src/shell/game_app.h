#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_identity.h"
#include "protocol/records/room_info.h"
#include "shell/game_settings.h"
#include "shell/hall_link.h"
#include "shell/launch_params.h"
#include "shell/table_look.h"

namespace kelt::shell {

// The game's constants, in the order the game hands them to the framework.
inline constexpr std::string_view kGameShortName = "kelt";
inline constexpr int kDefaultServerPort = 21204;
inline constexpr int kClientVersionMajor = 4;
inline constexpr int kClientVersionMinor = 1;

// Start-up texts.
inline constexpr std::string_view kTextMustStartFromHall =
    "该程序必须从游戏大厅中启动,是否启动游戏大厅？";
inline constexpr std::string_view kTextSocketInitFailed = "Windows通信端口初始化失败。";
inline constexpr std::string_view kTextCommThreadFailed = "通讯线程创建失败。";
inline constexpr std::string_view kTextConnecting = "正在连接游戏服务器......";
inline constexpr std::string_view kTextProxyConnectFailed =
    "无法连接代理服务器【%s】，请检查设置是否正确。";
inline constexpr std::string_view kTextServerConnectFailed = "无法连接游戏服务器，请稍后再试。";

enum class MessageIcon { Information, Warning, Error };

// The application state of a game client and its start-up. The GUI client and the
// computer player derive from CCardGameApp and fill in the steps of InitInstance; this
// class creates no widgets and links no Qt.
class CGameApp {
public:
    CGameApp(std::string shortName, int defaultPort, int versionMajor, int versionMinor);
    virtual ~CGameApp();
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;

    // The one application object of the process (the last one constructed), or null.
    static CGameApp* Current();

    // The start-up sequence, in this order; false ends the process without a main window:
    //  1 ReadGameSettings  2 OpenLog  3 LoadSkin  4 ParseCommandLine (then the hall link)
    //  5-7 InitSockets  8-9 StartCommRelay  10 Connect (OpenConnection, CheckVersion)
    //  11 CreateMainWindow  12 SetNotifyTarget  13 TellHallGameStarted  14 ShowMainWindow
    bool InitInstance(std::string_view commandLine);
    // The end, after the message loop: WriteGameSettings, ShutDown, closes the hall link,
    // then restarts the program when the restart flag is set.
    virtual void ExitInstance();

    // Constants.
    const std::string& ShortName() const { return shortName_; }
    int DefaultPort() const { return defaultPort_; }
    int VersionMajor() const { return versionMajor_; }
    int VersionMinor() const { return versionMinor_; }

    // Launch fields.
    LaunchParams& Launch() { return launch_; }
    const LaunchParams& Launch() const { return launch_; }
    std::int32_t UserId() const { return launch_.userId; }
    std::int32_t RoomId() const { return launch_.roomId; }
    std::int32_t TableNo() const { return launch_.tableNo; }
    std::int32_t ChairNo() const { return launch_.chairNo; }
    bool IsWatcher() const { return launch_.IsWatcher(); }
    std::int32_t GameId() const { return launch_.gameId; }
    std::int32_t HallWindow() const { return launch_.hallWindow; }
    const std::string& Caption() const { return launch_.caption; }
    const std::string& ServerHost() const { return launch_.serverHost; }
    std::int32_t ServerPort() const { return launch_.serverPort; }
    // Launch fields 12-14 share one storage with the room record: the command line gives
    // their values until the hall's roster overwrites them.
    std::int32_t RoomOptions() const;
    std::int32_t RoomFlags() const;
    std::int32_t RoomValue() const;
    // The room record of the roster; null where the application has none.
    virtual protocol::RoomInfo* RoomRecord() { return nullptr; }
    const protocol::RoomInfo* RoomRecord() const {
        return const_cast<CGameApp*>(this)->RoomRecord();
    }

    // State flags.
    bool IsSmallScreen() const { return smallScreen_; }
    void SetSmallScreen(bool small) { smallScreen_ = small; }
    bool RestartOnExit() const { return restartOnExit_; }
    void SetRestartOnExit(bool restart) { restartOnExit_ = restart; }
    std::int32_t RequiredMajor() const { return requiredMajor_; }
    std::int32_t RequiredMinor() const { return requiredMinor_; }
    void SetRequiredVersion(std::int32_t major, std::int32_t minor) {
        requiredMajor_ = major;
        requiredMinor_ = minor;
    }
    bool WasPlaying() const { return wasPlaying_; }
    void SetWasPlaying(bool playing) { wasPlaying_ = playing; }
    bool Resumed() const { return resumed_; }
    void SetResumed(bool resumed) { resumed_ = resumed; }

    // Files and folders.
    std::string GetExeDir() const;
    std::string GetHallExePath() const;
    std::string GetHallDir() const;
    std::string GetGameIniPath() const;
    std::string GetHallIniPath() const;
    std::string GetUserDataPath() const;
    std::string GetPortraitDir() const;
    std::string GetPlatformIniPath() const;
    // Computed on every call (at most 31 characters).
    std::string GetMachineId() const;
    // The session's view of who this client is: the launch fields and the machine id.
    void FillClientIdentity(protocol::ClientIdentity& identity) const;

    // The hall link. "The hall window still exists" is IsHallWindowAlive.
    CHallLinkClient& HallLink() { return hallLink_; }
    virtual bool IsHallWindowAlive();
    // The number the hall knows this client's main window by (the process id).
    virtual std::int32_t MainWindowNumber() const;
    // The exit report (type 2, or 5 when the was-playing flag is set), skipped while the
    // restart flag is set or when the hall is gone. window: the main window, 0 when start-up
    // failed.
    void SendExitReport(std::int32_t window);
    // A message to the hall (kHallGameStartedMessage, kHallRelayMessage,
    // kHallShowPlayerMessage); false when the hall is gone.
    bool PostToHall(std::uint32_t message, std::int32_t param1, std::int32_t param2);

    // The framework's overridable operations, in the framework's order. The defaults answer
    // "nothing" or do nothing; StartHall and Restart do their work.
    virtual bool IsGameRunning() const { return false; }
    virtual int GetEnterExtraValue() const { return 0; }
    virtual void PlayGameSound(int soundId, int flags);
    // Sets watcher 0 and restarted 1, then starts the program's own file with the launch
    // line of the current fields, without waiting. False when it could not be started.
    virtual bool Restart();
    // Starts the hall program ("ExePath") without arguments; nothing when it is not set.
    virtual void StartHall();
    virtual void LeaveTable() {}
    virtual void TakeNewSeating(std::int32_t tableNo, std::int32_t chairNo);

protected:
    // The steps of InitInstance. Each returns false to end start-up; the defaults do
    // nothing and succeed unless said otherwise.
    virtual bool ReadGameSettings() { return true; }
    virtual bool OpenLog() { return true; }  // NxlLogInit("Game", 0xA001D)
    virtual bool LoadSkin() { return true; }
    // ParseLaunchCommandLine; with fewer than 9 fields asks AskStartHall and, on yes, calls
    // StartHall, then fails.
    virtual bool ParseCommandLine(std::string_view commandLine);
    // The yes/no question kTextMustStartFromHall; the default (no user interface) says no.
    virtual bool AskStartHall() { return false; }
    // Connects the hall link named by the launch line, with the hall key of the platform
    // ini. A failure is not fatal: the hall is then "gone" and timer 1 ends the program.
    virtual void ConnectHallLink();
    // Socket set-up (SIGPIPE off). Failure: kTextSocketInitFailed.
    virtual bool InitSockets();
    // The notification relay. Failure: kTextCommThreadFailed.
    virtual bool StartCommRelay() { return true; }
    // The connect block: wait text kTextConnecting, OpenConnection, CheckVersion; on failure
    // the failure text stays 3 s (PauseForUser), then SendExitReport(0) and false.
    virtual bool Connect();
    // Opens the connection to ServerHost():ServerPort() (proxy settings, codec, notification
    // target included). On failure proxyFailed tells whether the proxy itself failed.
    virtual bool OpenConnection(bool& proxyFailed, std::string& proxyHost) = 0;
    // The version check; on failure sets the required version and gives the text to show.
    virtual bool CheckVersion(std::string& failureText) = 0;
    virtual bool CreateMainWindow() = 0;
    virtual void SetNotifyTarget() {}
    // Posts kHallGameStartedMessage (main window, table no) when the hall is there.
    // The launch line of a restart: watcher 0, restarted 1, the room fields of the roster.
    void PrepareRestartLaunch();
    virtual void TellHallGameStarted();
    virtual void ShowMainWindow() {}

    // The end's steps (ExitInstance).
    virtual void WriteGameSettings() {}
    virtual void ShutDown() {}

    // User-visible output; the defaults show nothing.
    virtual void ShowMessage(std::string_view text, MessageIcon icon);
    virtual void ShowWaitText(std::string_view text);
    virtual void HideWait() {}
    // Lets the user read a failure text (blocks by default).
    virtual void PauseForUser(int milliseconds);
    // Starts a program detached (StartHall, Restart); tests replace it.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args);

private:
    std::string shortName_;
    int defaultPort_;
    int versionMajor_;
    int versionMinor_;

    LaunchParams launch_;
    bool smallScreen_ = false;
    bool restartOnExit_ = false;
    std::int32_t requiredMajor_ = 0;
    std::int32_t requiredMinor_ = 0;
    bool wasPlaying_ = false;
    bool resumed_ = false;

    CHallLinkClient hallLink_;
};

// The card game's application: the game's constants and settings. The connection, the
// notification dispatcher, the round status and the skin manager are held by the GUI and
// computer-player subclasses, which build them.
class CCardGameApp : public CGameApp {
public:
    CCardGameApp();

    GameSettings& Settings() { return settings_; }
    const GameSettings& Settings() const { return settings_; }
    TableLook& Look() { return look_; }
    const TableLook& Look() const { return look_; }

    // Returns at once when "Silence" is set, or for the pass knock with "SilenceForPass";
    // otherwise PlaySoundResource.
    void PlayGameSound(int soundId, int flags) override;

protected:
    bool ReadGameSettings() override;
    void WriteGameSettings() override;
    // Plays a sound of the game (flags 1 or 5: without waiting); the default plays nothing.
    virtual void PlaySoundResource(int soundId, int flags);

private:
    GameSettings settings_;
    TableLook look_;
};

}  // namespace kelt::shell
