#include "lobby_platform.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "lobby/wire/tls.h"
#include "platform/folders.h"
#include "platform/loopback.h"
#include "platform/profile.h"

namespace kelt::lobby::testing {

using platform::WritePrivateProfileString;

CLobbyPlatform::~CLobbyPlatform() {
    for (auto& h : halls_) {
        Stop(h->process);
    }
    for (auto& [room, server] : servers_) {
        Stop(server.process);
    }
    StopLobby();
    Stop(standby_);
}

std::string CLobbyPlatform::BinDir() {
    const char* bin = std::getenv("KELT_BIN_DIR");
    return bin ? std::string(bin) + "/" : std::string("./");
}

int CLobbyPlatform::Stop(platform::CProcess& process) {
    if (!process.IsStarted() || !process.IsRunning()) {
        int code = 0;
        return process.IsStarted() && process.Wait(0, &code) ? code : 0;
    }
    process.Kill(SIGTERM);
    int code = 0;
    if (!process.Wait(8000, &code)) {
        process.Kill(SIGKILL);
        process.Wait(2000);
        return -1;
    }
    return code;
}

int CLobbyPlatform::StopLobby() {
    return Stop(lobby_);
}

int CLobbyPlatform::StopServer(int32_t roomId) {
    return Stop(servers_[roomId].process);
}

void CLobbyPlatform::KillServer(int32_t roomId) {
    platform::CProcess& p = servers_[roomId].process;
    if (p.IsStarted() && p.IsRunning()) {
        p.Kill(SIGKILL);
        p.Wait(5000);
    }
}

int CLobbyPlatform::ServerPort(int32_t roomId) const {
    const auto it = servers_.find(roomId);
    return it == servers_.end() ? 0 : it->second.port;
}

std::string CLobbyPlatform::ServerOutput(int32_t roomId) const {
    return kelt::test::TempFolder::Read(dir_ + "server-" + std::to_string(roomId) + ".ini.log");
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::string CLobbyPlatform::Hall::BotLog(int32_t userId) const {
    return kelt::test::TempFolder::Read(dir + "bots/bot-" + std::to_string(userId) + ".log");
}

int32_t CLobbyPlatform::Hall::UserId() const {
    const std::string out = Output();
    const size_t at = out.find(" (user ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 7);
}

std::string CLobbyPlatform::Hall::Output() const {
    return kelt::test::TempFolder::Read(dir + "output.log");
}

bool CLobbyPlatform::Launch(platform::CProcess& process, const Placement& at,
                            const std::string& program, const std::vector<std::string>& args,
                            const platform::ProcessOptions& options, std::string* error) {
    if (at.prefix.empty()) {
        return process.Start(BinDir() + program, args, options, error);
    }
    // The prefix execs the program: the process is the program itself.
    std::vector<std::string> all(at.prefix.begin() + 1, at.prefix.end());
    all.push_back(BinDir() + program);
    all.insert(all.end(), args.begin(), args.end());
    return process.Start(at.prefix.front(), all, options, error);
}

// Another process may take the chosen port before the program binds it: then it ends, and
// the next free port is tried.
bool CLobbyPlatform::StartListening(platform::CProcess& process, const Placement& at,
                                    const std::string& program, const std::string& settings,
                                    const char* section, int* port, bool samePort,
                                    std::string* error) {
    platform::ProcessOptions options;
    const std::string log = settings + ".log";
    options.outputFile = log;
    in_addr address{};
    if (::inet_pton(AF_INET, at.address.c_str(), &address) != 1) {
        *error = "bad address " + at.address;
        return false;
    }
    WritePrivateProfileString(section, "Address", at.address, settings);
    for (int attempt = 0; attempt < (samePort ? 1 : 5); ++attempt) {
        if (!samePort) {
            *port = platform::FreeLoopbackPort();
        }
        WritePrivateProfileString(section, "Port", std::to_string(*port), settings);
        if (!Launch(process, at, program, {"--settings", settings}, options, error)) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (process.IsRunning() && std::chrono::steady_clock::now() < end) {
            if (platform::ProcessListensOnIpv4(process.Pid(), ntohl(address.s_addr), *port)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (process.IsRunning()) {
            break;
        }
        process.Wait(1000);
    }
    *error = program + " did not come up: " + kelt::test::TempFolder::Read(log);
    return false;
}

void CLobbyPlatform::WriteLobbySettings(const std::string& settings) const {
    kelt::test::TempFolder::Write(settings, "");
    ::chmod(settings.c_str(), 0600);
    WritePrivateProfileString("LOBBY", "ServerSecret", kSecret, settings);
    // The cheapest hashes libsodium allows: the tests are about the protocol, not the cost.
    WritePrivateProfileString("LOBBY", "PwOpsLimit", "1", settings);
    WritePrivateProfileString("LOBBY", "PwMemLimit", "8192", settings);
    if (!lobbyDatabase_.empty()) {
        WritePrivateProfileString("LOBBY", "Database", lobbyDatabase_, settings);
    }
    // Tests register many accounts from loopback; the limit itself is tested with its own.
    WritePrivateProfileString("LOBBY", "RegistrationsPerHour", "1000", settings);
    for (const auto& [key, value] : lobbySettings_) {
        WritePrivateProfileString("LOBBY", key, value, settings);
    }
}

bool CLobbyPlatform::StartLobby(std::string* error) {
    const std::string settings = dir_ + "lobby.ini";
    WriteLobbySettings(settings);
    if (!StartListening(lobby_, lobbyAt_, "kelt-lobby", settings, "LOBBY", &lobbyPort_, false,
                        error)) {
        return false;
    }
    auto fingerprint = wire::CertificateFingerprint(dir_ + "lobby-cert.pem");
    if (!fingerprint) {
        *error = fingerprint.Reason();
        return false;
    }
    fingerprint_ = std::move(fingerprint).Value();
    return true;
}

bool CLobbyPlatform::StartStandbyLobby(Placement at, std::string* error) {
    standbyAt_ = std::move(at);
    const std::string settings = dir_ + "lobby2.ini";
    WriteLobbySettings(settings);
    WritePrivateProfileString("LOBBY", "CertFile", dir_ + "lobby2-cert.pem", settings);
    WritePrivateProfileString("LOBBY", "KeyFile", dir_ + "lobby2-key.pem", settings);
    WritePrivateProfileString("LOBBY", "Address", standbyAt_.address, settings);
    // On one machine the two lobbies need ports of their own; on two, the same one.
    standbyPort_ =
        standbyAt_.address == lobbyAt_.address ? platform::FreeLoopbackPort() : lobbyPort_;
    WritePrivateProfileString("LOBBY", "Port", std::to_string(standbyPort_), settings);
    platform::ProcessOptions options;
    options.outputFile = settings + ".log";
    if (!Launch(standby_, standbyAt_, "kelt-lobby", {"--settings", settings}, options, error)) {
        return false;
    }
    if (!WaitUntil(
            [&] {
                return !standby_.IsRunning() ||
                       StandbyOutput().find("standing by") != std::string::npos;
            },
            10) ||
        !standby_.IsRunning()) {
        *error = "the standby lobby did not come up: " + StandbyOutput();
        return false;
    }
    auto fingerprint = wire::CertificateFingerprint(dir_ + "lobby2-cert.pem");
    if (!fingerprint) {
        *error = fingerprint.Reason();
        return false;
    }
    standbyFingerprint_ = std::move(fingerprint).Value();
    return true;
}

std::string CLobbyPlatform::LobbyOutput() const {
    return kelt::test::TempFolder::Read(dir_ + "lobby.ini.log");
}

std::string CLobbyPlatform::StandbyOutput() const {
    return kelt::test::TempFolder::Read(dir_ + "lobby2.ini.log");
}

bool CLobbyPlatform::StandbyServes() {
    in_addr address{};
    return standby_.IsStarted() && standby_.IsRunning() &&
           ::inet_pton(AF_INET, standbyAt_.address.c_str(), &address) == 1 &&
           platform::ProcessListensOnIpv4(standby_.Pid(), ntohl(address.s_addr), standbyPort_);
}

void CLobbyPlatform::KillLobby() {
    if (lobby_.IsStarted() && lobby_.IsRunning()) {
        lobby_.Kill(SIGKILL);
        lobby_.Wait(5000);
    }
}

bool CLobbyPlatform::StartLobbyAgain(std::string* error) {
    return StartListening(lobby_, lobbyAt_, "kelt-lobby", dir_ + "lobby.ini", "LOBBY", &lobbyPort_,
                          true, error);
}

bool CLobbyPlatform::StartServer(const ServerPlan& plan, std::string* error) {
    const std::string settings = dir_ + "server-" + std::to_string(plan.roomId) + ".ini";
    kelt::test::TempFolder::Write(settings, "");
    ::chmod(settings.c_str(), 0600);
    WritePrivateProfileString("SERVER", "Database", database_, settings);
    WritePrivateProfileString("SERVER", "CipherKey", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", settings);
    WritePrivateProfileString("SERVER", "Tables", std::to_string(plan.tables), settings);
    WritePrivateProfileString("SERVER", "RoomId", std::to_string(plan.roomId), settings);
    for (const auto& [key, value] : plan.settings) {
        WritePrivateProfileString("SERVER", key, value, settings);
    }
    Server& server = servers_[plan.roomId];
    WritePrivateProfileString("LOBBY", "Host",
                              standbyPort_ == 0 ? lobbyAt_.address
                                                : lobbyAt_.address + "," + standbyAt_.address +
                                                      ":" + std::to_string(standbyPort_),
                              settings);
    WritePrivateProfileString("LOBBY", "PublicHost",
                              server.publicHost.empty() ? server.at.address : server.publicHost,
                              settings);
    WritePrivateProfileString("LOBBY", "Port", std::to_string(lobbyPort_), settings);
    WritePrivateProfileString(
        "LOBBY", "Fingerprint",
        standbyPort_ == 0 ? fingerprint_ : fingerprint_ + "," + standbyFingerprint_, settings);
    WritePrivateProfileString("LOBBY", "Secret", kSecret, settings);
    WritePrivateProfileString("LOBBY", "RoomName", plan.roomName, settings);
    WritePrivateProfileString("LOBBY", "ReconnectMs", "200", settings);
    for (const auto& [key, value] : serverLobbySettings_) {
        WritePrivateProfileString("LOBBY", key, value, settings);
    }
    // The port the server listens on is in section SERVER; the lobby's stays as written.
    return StartListening(server.process, server.at, "kelt-server", settings, "SERVER",
                          &server.port, false, error);
}

CLobbyPlatform::Hall& CLobbyPlatform::StartHall(const std::string& account,
                                                const std::vector<std::string>& seatArgs,
                                                const std::string& fingerprint) {
    auto hall = std::make_unique<Hall>();
    hall->account = account;
    hall->dir = dir_ + "hall-" + std::to_string(halls_.size()) + "/";
    platform::MakeDirectories(hall->dir + "temp", 0700);
    platform::MakeDirectories(hall->dir + "bots", 0700);
    const std::string passwordFile = hall->dir + "password";
    kelt::test::TempFolder::Write(passwordFile, "pw-of-" + account + "\n");
    ::chmod(passwordFile.c_str(), 0600);
    std::vector<std::string> args = {"--lobby",
                                     lobbyAt_.address + ":" + std::to_string(lobbyPort_),
                                     "--fingerprint",
                                     fingerprint.empty() ? fingerprint_ : fingerprint,
                                     "--account",
                                     account,
                                     "--password-file",
                                     passwordFile,
                                     "--register",
                                     "--client",
                                     BinDir() + "kelt-bot",
                                     "--bot-delay-ms",
                                     "0"};
    if (standbyPort_ != 0) {
        args.insert(args.end(), {"--lobby", standbyAt_.address + ":" + std::to_string(standbyPort_),
                                 "--fingerprint", standbyFingerprint_});
    }
    args.insert(args.end(), seatArgs.begin(), seatArgs.end());
    platform::ProcessOptions options;
    // Every kelt-bot of the hall (the user's and the computer players) logs what it was told.
    options.environment = {"KELT_SYSTEM_DIR=" + hall->dir, "KELT_TEMP_DIR=" + hall->dir + "temp/",
                           "KELT_BOT_DELAY_MS=0", "KELT_BOT_LOG=" + hall->dir + "bots/"};
    options.environment.insert(options.environment.end(), hallEnvironment_.begin(),
                               hallEnvironment_.end());
    if (std::getenv("KELT_TEST_HALL_OUTPUT") == nullptr) {
        options.outputFile = hall->dir + "output.log";
    }
    std::string error;
    Launch(hall->process, hallsAt_, "kelt-hall", args, options, &error);
    halls_.push_back(std::move(hall));
    return *halls_.back();
}

}  // namespace kelt::lobby::testing
