/*
 * Carries a game client from its launch line to a shown main window, and back out through saving,
 * hand-over to the hall and an optional restart. The base class fixes the order of the steps and
 * leaves the connection, version check and window to subclasses. The launch fields are the shared
 * state: parsing fills them, and then the hall hello, client identity, exit report and restart
 * line draw on them. Values that depend on them, such as the user data path, are meaningful only
 * after parsing has succeeded.
 */
#include "shell/game_app.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/folders.h"
#include "platform/machine_id.h"
#include "platform/process.h"
#include "protocol/hall_delivery.h"
#include "shell/hall_key.h"
#include "shell/launch_command_line.h"
#include "shell/local_paths.h"

namespace kelt::shell {
namespace {

CGameApp* g_currentApp = nullptr;

// Replaces only the first "%s" and copies the text as it is, so percent signs in a host name have
// no effect. With "a%sb" and "X", the marker is at 1, and "a", "X" and the rest from index 3 give
// "aXb".
std::string FormatWithText(std::string_view format, std::string_view text) {
    const auto at = format.find("%s");
    if (at == std::string_view::npos) {
        return std::string(format);
    }
    std::string out(format.substr(0, at));
    out += text;
    out += format.substr(at + 2);
    return out;
}

}  // namespace

// The object is published while only its base part exists, so Current() can already return it
// before the subclass constructor has run.
CGameApp::CGameApp(std::string shortName, int defaultPort, int versionMajor, int versionMinor)
    : shortName_(std::move(shortName)),
      defaultPort_(defaultPort),
      versionMajor_(versionMajor),
      versionMinor_(versionMinor) {
    g_currentApp = this;
}

CGameApp::~CGameApp() {
    // If A and then B were constructed, destroying A must leave B current, so the pointer is
    // cleared only by the object it names.
    if (g_currentApp == this) {
        g_currentApp = nullptr;
    }
}

CGameApp* CGameApp::Current() {
    return g_currentApp;
}

bool CGameApp::InitInstance(std::string_view commandLine) {
    if (!ReadGameSettings() || !OpenLog() || !LoadSkin()) {
        return false;
    }
    if (!ParseCommandLine(commandLine)) {
        return false;
    }
    // Must follow parsing, which supplies the hall window and the user, table and chair sent in
    // the hello. No result is checked here, so start-up goes on without a link.
    ConnectHallLink();
    if (!InitSockets()) {
        ShowMessage(kTextSocketInitFailed, MessageIcon::Error);
        return false;
    }
    if (!StartCommRelay()) {
        ShowMessage(kTextCommThreadFailed, MessageIcon::Error);
        return false;
    }
    if (!Connect()) {
        return false;
    }
    if (!CreateMainWindow()) {
        return false;
    }
    SetNotifyTarget();
    TellHallGameStarted();
    ShowMainWindow();
    return true;
}

bool CGameApp::ParseCommandLine(std::string_view commandLine) {
    if (ParseLaunchCommandLine(commandLine, defaultPort_, launch_)) {
        // The room getters prefer the record over the launch fields, so the record is seeded here.
        // Otherwise they would return whatever it held before the roster arrived.
        if (protocol::RoomInfo* room = RoomRecord()) {
            room->SetRoomOptions(launch_.roomOptions);
            room->SetRoomFlags(launch_.roomFlags);
            room->SetRoomValue(launch_.roomValue);
        }
        return true;
    }
    // Even after a yes this start fails: the hall runs as a separate program and this process
    // ends.
    if (AskStartHall()) {
        StartHall();
    }
    return false;
}

void CGameApp::ConnectHallLink() {
    HallKey key{};
    // Stays empty when no key could be read, and the link is still asked to connect.
    std::optional<HallKey> hallKey;
    if (ReadHallKey(GetPlatformIniPath(), key)) {
        hallKey = key;
    }
    HallHello hello;
    hello.clientWindow = MainWindowNumber();
    hello.userId = launch_.userId;
    hello.tableNo = launch_.tableNo;
    hello.chairNo = launch_.chairNo;
    hallLink_.Connect(launch_.hallWindow, hallKey, hello);
}

bool CGameApp::InitSockets() {
    // A write to a socket the peer has closed must fail with EPIPE, not end the process.
    return signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

bool CGameApp::Connect() {
    ShowWaitText(kTextConnecting);
    // Starts false so that an OpenConnection which fails without touching it leads to the server
    // text, not the proxy text.
    bool proxyFailed = false;
    std::string proxyHost;
    if (OpenConnection(proxyFailed, proxyHost)) {
        std::string failureText;
        if (CheckVersion(failureText)) {
            HideWait();
            return true;
        }
        ShowWaitText(failureText);
    } else if (proxyFailed) {
        ShowWaitText(FormatWithText(kTextProxyConnectFailed, proxyHost));
    } else {
        ShowWaitText(kTextServerConnectFailed);
    }
    // All three failures meet here with their text still showing, since HideWait runs only on
    // success.
    PauseForUser(3000);
    SendExitReport(0);
    return false;
}

void CGameApp::TellHallGameStarted() {
    PostToHall(kHallGameStartedMessage, MainWindowNumber(), launch_.tableNo);
}

void CGameApp::ExitInstance() {
    WriteGameSettings();
    // The link is closed after this step, so an override can still reach the hall. A restart comes
    // last, when the settings are already written for the new process to read.
    ShutDown();
    hallLink_.Close();
    if (restartOnExit_) {
        Restart();
    }
}

// The path getters need their namespace qualifiers: inside the class the bare name would find the
// member itself.
std::string CGameApp::GetExeDir() const {
    return platform::GetExeDir();
}
std::string CGameApp::GetHallExePath() const {
    return platform::GetHallExePath();
}
std::string CGameApp::GetHallDir() const {
    return platform::GetHallDir();
}
std::string CGameApp::GetGameIniPath() const {
    return shell::GetGameIniPath(shortName_);
}
std::string CGameApp::GetHallIniPath() const {
    return shell::GetHallIniPath();
}
std::string CGameApp::GetUserDataPath() const {
    return shell::GetUserDataPath(launch_.userId);
}
std::string CGameApp::GetPortraitDir() const {
    return shell::GetPortraitDir();
}
std::string CGameApp::GetPlatformIniPath() const {
    return platform::GetPlatformIniPath();
}
std::string CGameApp::GetMachineId() const {
    return platform::GetMachineId();
}

void CGameApp::FillClientIdentity(protocol::ClientIdentity& identity) const {
    identity.gameId = launch_.gameId;
    identity.roomId = launch_.roomId;
    identity.userId = launch_.userId;
    identity.tableNo = launch_.tableNo;
    identity.chairNo = launch_.chairNo;
    identity.watcher = launch_.watcher;
    identity.hallWindow = launch_.hallWindow;
    identity.serverHost = launch_.serverHost;
    identity.serverPort = launch_.serverPort;
    identity.machineId = GetMachineId();
}

bool CGameApp::IsHallWindowAlive() {
    return hallLink_.IsAlive();
}

// Needs no window, which matters because ConnectHallLink sends this number before CreateMainWindow
// runs.
std::int32_t CGameApp::MainWindowNumber() const {
    return static_cast<std::int32_t>(getpid());
}

void CGameApp::SendExitReport(std::int32_t window) {
    if (restartOnExit_ || !IsHallWindowAlive()) {
        return;
    }
    protocol::ExitReport report;
    report.window = window;
    report.userId = launch_.userId;
    report.tableNo = launch_.tableNo;
    report.chairNo = launch_.chairNo;
    report.requiredMajor = requiredMajor_;
    report.watcher = launch_.watcher;
    report.wasPlaying = wasPlaying_ ? 1 : 0;
    report.gameId = launch_.gameId;
    report.requiredMinor = requiredMinor_;
    const auto bytes = report.Encode();
    hallLink_.SendExitReport(wasPlaying_, bytes);
}

bool CGameApp::PostToHall(std::uint32_t message, std::int32_t param1, std::int32_t param2) {
    return IsHallWindowAlive() && hallLink_.PostHallMessage(message, param1, param2);
}

void CGameApp::PlayGameSound(int, int) {}

// With a launch value of 3 and a record holding 7, the result is 7; without a record it is 3.
std::int32_t CGameApp::RoomOptions() const {
    const protocol::RoomInfo* room = RoomRecord();
    return room ? room->RoomOptions() : launch_.roomOptions;
}

std::int32_t CGameApp::RoomFlags() const {
    const protocol::RoomInfo* room = RoomRecord();
    return room ? room->RoomFlags() : launch_.roomFlags;
}

std::int32_t CGameApp::RoomValue() const {
    const protocol::RoomInfo* room = RoomRecord();
    return room ? room->RoomValue() : launch_.roomValue;
}

// The launch line is formatted from the launch fields alone, so the record's values must be copied
// back first. Without a record each field is assigned its own value.
void CGameApp::PrepareRestartLaunch() {
    launch_.watcher = 0;
    launch_.restarted = 1;
    // The room fields as the roster left them.
    launch_.roomOptions = RoomOptions();
    launch_.roomFlags = RoomFlags();
    launch_.roomValue = RoomValue();
}

bool CGameApp::Restart() {
    PrepareRestartLaunch();
    // The whole launch line travels as a single argument.
    return StartProgram(platform::GetOwnProgramPath(), {FormatLaunchCommandLine(launch_, true)});
}

void CGameApp::StartHall() {
    const std::string hall = GetHallExePath();
    if (!hall.empty()) {
        StartProgram(hall, {});
    }
}

// Later exit reports, identities and restart lines carry the new seat; the hello already sent to
// the hall is not repeated.
void CGameApp::TakeNewSeating(std::int32_t tableNo, std::int32_t chairNo) {
    launch_.tableNo = tableNo;
    launch_.chairNo = chairNo;
}

void CGameApp::ShowMessage(std::string_view, MessageIcon) {}

void CGameApp::ShowWaitText(std::string_view) {}

void CGameApp::PauseForUser(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool CGameApp::StartProgram(const std::string& program, const std::vector<std::string>& args) {
    return platform::StartDetached(program, args);
}

CCardGameApp::CCardGameApp()
    : CGameApp(std::string(kGameShortName), kDefaultServerPort, kClientVersionMajor,
               kClientVersionMinor) {}

void CCardGameApp::PlayGameSound(int soundId, int flags) {
    if (ShouldPlayGameSound(settings_, soundId)) {
        PlaySoundResource(soundId, flags);
    }
}

// The ini path depends on the short name, not on the launch fields, so this can run before
// parsing.
bool CCardGameApp::ReadGameSettings() {
    settings_ = shell::ReadGameSettings(GetGameIniPath());
    look_ = shell::ReadTableLook(GetGameIniPath());
    return true;
}

// Changes made through Settings() and Look() reach the ini here, both parts in the same file.
void CCardGameApp::WriteGameSettings() {
    shell::WriteGameSettings(GetGameIniPath(), settings_);
    shell::WriteTableLook(GetGameIniPath(), look_);
}

void CCardGameApp::PlaySoundResource(int, int) {}

}  // namespace kelt::shell
