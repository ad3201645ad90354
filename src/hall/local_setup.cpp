/*
 * Prepares what the local game's programs read before they start: the data folder, the settings
 * files, the shared keys, the lobby's certificate and the platform ini. PrepareLocalFiles comes
 * first, and the paths and fingerprint it returns feed the other two functions. EnsureLocalAccount
 * then runs the lobby program once for an account against those settings, and SetLocalLobbyPort
 * records for the server which port the lobby got. Some values are written only when missing, so a
 * saved choice survives; others are rewritten on each run.
 */
#include "hall/local_setup.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "lobby/wire/tls.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text_utils.h"
#include "shell/hall_key.h"

namespace kelt::hall {

// Draws 16 bytes from the kernel, which become 32 hex digits. A short read counts as failure just
// like an error, and *hex is then left as it was.
bool MakeRandomKeyHex(std::string* hex) {
    std::vector<uint8_t> key(16);
    if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) {
        return false;
    }
    *hex = platform::ToHex(key.data(), key.size());
    return true;
}

namespace {

// The default mode lets only the owner read and write. A folder needs 0700 instead, since it
// cannot be entered without the execute bit.
bool Restrict(const std::string& path, mode_t mode = 0600) {
    return ::chmod(path.c_str(), mode) == 0;
}

// An entry that is present but empty counts as missing and is filled in. True means that the entry
// has a value afterwards, whether it was there before or written now.
bool SetIfMissing(const char* section, const char* key, const std::string& value,
                  const std::string& path) {
    if (!platform::GetPrivateProfileString(section, key, "", path, 4095).empty()) {
        return true;
    }
    return platform::WritePrivateProfileString(section, key, value, path);
}

}  // namespace

platform::Result<LocalFiles> PrepareLocalFiles(const std::string& dataDir,
                                               const std::string& programDir, int serverPort) {
    LocalFiles files;
    LocalFiles* f = &files;
    if (!platform::MakeDirectories(dataDir, 0700)) {
        return platform::Status::Fail("cannot create " + dataDir);
    }
    f->dataDir = dataDir;
    f->serverSettings = dataDir + "server.ini";
    f->hallSettings = dataDir + "hall.ini";
    f->database = dataDir + "kelt.db";
    f->platformIni = platform::GetPlatformIniPath();

    // The server's settings hold the cipher key: owner only, before the key goes in.
    if (!platform::WritePrivateProfileString("SERVER", "Database", f->database,
                                             f->serverSettings) ||
        !Restrict(f->serverSettings)) {
        return platform::Status::Fail("cannot write " + f->serverSettings);
    }
    // A saved key that parses is kept from run to run; otherwise a new one replaces it. Either way
    // cipherKey holds the key in use from here on, and the same text goes into the platform ini at
    // the end.
    std::string cipherKey =
        platform::GetPrivateProfileString("SERVER", "CipherKey", "", f->serverSettings);
    std::vector<uint8_t> parsed(16);
    if (!platform::FromHex(cipherKey, parsed)) {
        if (!MakeRandomKeyHex(&cipherKey) ||
            !platform::WritePrivateProfileSecret("SERVER", "CipherKey", cipherKey,
                                                 f->serverSettings)) {
            return platform::Status::Fail("cannot make the cipher key");
        }
    }
    SetIfMissing("SERVER", "Address", "127.0.0.1", f->serverSettings);
    // A port saved earlier stays even when serverPort differs: with 21204 saved but busy, the
    // caller may pass another free port, and the file still says 21204 for the next run.
    SetIfMissing("SERVER", "Port", std::to_string(serverPort), f->serverSettings);
    SetIfMissing("SERVER", "Tables", "20", f->serverSettings);

    if (!SetIfMissing("HALL", "Database", f->database, f->hallSettings) ||
        !Restrict(f->hallSettings)) {
        return platform::Status::Fail("cannot write " + f->hallSettings);
    }
    SetIfMissing("HALL", "ServerHost", "127.0.0.1", f->hallSettings);
    SetIfMissing("HALL", "ServerPort", std::to_string(serverPort), f->hallSettings);
    // The data tree: beside the programs in a build, the user's data folder when installed.
    platform::WritePrivateProfileString("HALL", "WebRoot", platform::GetExeDir() + "web",
                                        f->hallSettings);
    // Rewritten each time, so that the settings follow the programs when they are run from another
    // folder.
    platform::WritePrivateProfileString("HALL", "ProgramDir", programDir, f->hallSettings);
    const char* user = std::getenv("USER");
    // An unset or empty USER falls back to the fixed name. The caller reads this entry back as the
    // name for the user's account, so a name already saved wins over USER.
    SetIfMissing("HALL", "UserName", user && *user ? user : "玩家", f->hallSettings);

    // The lobby: loopback only; its server secret, certificate and accounts beside it.
    f->lobbySettings = dataDir + "lobby.ini";
    f->lobbyDatabase = dataDir + "lobby.db";
    f->accountsDir = dataDir + "accounts/";
    const std::string cert = dataDir + "lobby-cert.pem";
    const std::string key = dataDir + "lobby-key.pem";
    if (!platform::WritePrivateProfileString("LOBBY", "Address", "127.0.0.1", f->lobbySettings) ||
        !Restrict(f->lobbySettings)) {
        return platform::Status::Fail("cannot write " + f->lobbySettings);
    }
    std::string secret =
        platform::GetPrivateProfileString("LOBBY", "ServerSecret", "", f->lobbySettings, 1024);
    // 32 characters is the length MakeRandomKeyHex yields; a shorter secret is replaced and a
    // longer one kept. The result is also copied into the server's settings below, so both sides
    // hold the same secret even after it was made anew.
    if (secret.size() < 32) {
        if (!MakeRandomKeyHex(&secret) || !platform::WritePrivateProfileSecret(
                                              "LOBBY", "ServerSecret", secret, f->lobbySettings)) {
            return platform::Status::Fail("cannot make the lobby's server secret");
        }
    }
    platform::WritePrivateProfileString("LOBBY", "Database", f->lobbyDatabase, f->lobbySettings);
    platform::WritePrivateProfileString("LOBBY", "CertFile", cert, f->lobbySettings);
    platform::WritePrivateProfileString("LOBBY", "KeyFile", key, f->lobbySettings);
    // The local accounts' passwords are 32 random bytes each: stretching them buys nothing, so
    // they are hashed at libsodium's least cost and the log-in does not hold up the start.
    platform::WritePrivateProfileString("LOBBY", "PwOpsLimit", "1", f->lobbySettings);
    platform::WritePrivateProfileString("LOBBY", "PwMemLimit", "8192", f->lobbySettings);
    auto fingerprint = lobby::wire::EnsureCertificateFingerprint(cert, key, "kelt-local");
    if (!fingerprint) {
        return fingerprint.GetStatus();
    }
    f->lobbyFingerprint = std::move(fingerprint).Value();
    // The second call sets the mode on a folder that already existed as well.
    if (!platform::MakeDirectories(f->accountsDir, 0700) || !Restrict(f->accountsDir, 0700)) {
        return platform::Status::Fail("cannot create " + f->accountsDir);
    }
    // The server announces its room to that lobby.
    if (!platform::WritePrivateProfileString("LOBBY", "Host", "127.0.0.1", f->serverSettings) ||
        !platform::WritePrivateProfileString("LOBBY", "Fingerprint", f->lobbyFingerprint,
                                             f->serverSettings) ||
        !platform::WritePrivateProfileSecret("LOBBY", "Secret", secret, f->serverSettings)) {
        return platform::Status::Fail("cannot write " + f->serverSettings);
    }
    platform::WritePrivateProfileString("LOBBY", "PublicHost", "127.0.0.1", f->serverSettings);
    platform::WritePrivateProfileString("LOBBY", "ReconnectMs", "200", f->serverSettings);
    SetIfMissing("LOBBY", "RoomName", "五人黑五", f->serverSettings);

    // The platform ini: the hall program (the clients find the hall's folder from it), the
    // hall key, and the server's cipher key for the clients.
    shell::HallKey hallKey{};
    if (!shell::ReadOrCreateHallKey(f->platformIni, hallKey)) {
        return platform::Status::Fail("cannot make the hall key in " + f->platformIni);
    }
    if (!platform::WritePrivateProfileString("SYSTEM", "ExePath", programDir + "kelt-hall",
                                             f->platformIni) ||
        !platform::WritePrivateProfileSecret("SYSTEM", "ServerKey", cipherKey, f->platformIni) ||
        !Restrict(f->platformIni)) {
        return platform::Status::Fail("cannot write " + f->platformIni);
    }
    return files;
}

// Writes to the server's settings, not the lobby's, so the port saved for the lobby's later runs
// is untouched. Call it once the lobby listens, as it may have moved to another port, and before
// the server starts.
bool SetLocalLobbyPort(const LocalFiles& f, int port) {
    return platform::WritePrivateProfileString("LOBBY", "Port", std::to_string(port),
                                               f.serverSettings);
}

// Runs the lobby program to its end with its output sent to a file, then learns the result from
// that file. The returned name is the one the lobby reports, which need not be the name asked for.
platform::Result<LocalAccount> EnsureLocalAccount(const LocalFiles& files,
                                                  const std::string& lobbyProgram, int32_t userId,
                                                  const std::string& name) {
    using platform::Status;
    LocalAccount account{userId, name, files.accountsDir + std::to_string(userId) + ".password"};
    const std::string said = files.accountsDir + std::to_string(userId) + ".out";
    // Output left by an earlier run must not be taken for this one's answer.
    std::remove(said.c_str());
    platform::CProcess lobby;
    platform::ProcessOptions options;
    options.outputFile = said;
    std::string error;
    if (!lobby.Start(lobbyProgram,
                     {"--settings", files.lobbySettings, "--local-account", std::to_string(userId),
                      "--account-name", name, "--password-file", account.passwordFile},
                     options, &error)) {
        return Status::Fail(lobbyProgram + ": " + error);
    }
    int exitCode = -1;
    constexpr int kLobbyAccountMs = 30000;
    if (!lobby.Wait(kLobbyAccountMs, &exitCode)) {
        // Signal 9 cannot be caught or ignored, so the second wait collects the ended child before
        // its output file is removed.
        lobby.Kill(9);
        lobby.Wait(-1);
        std::remove(said.c_str());
        return Status::Fail("the lobby did not make the local account " + name + " in time");
    }
    // Its one line: "kelt-lobby: local account ID NAME", or why not.
    std::ifstream in(said);
    std::string line;
    std::string last;
    // The closing space keeps one id from matching a longer one: 1001 does not match a line about
    // 10010.
    const std::string prefix = "kelt-lobby: local account " + std::to_string(userId) + " ";
    bool told = false;
    while (std::getline(in, line)) {
        // Success needs both a zero exit status and a line that starts with the prefix; the rest
        // of that line is the name.
        if (exitCode == 0 && line.rfind(prefix, 0) == 0) {
            account.name = line.substr(prefix.size());
            told = true;
        }
        // The last line that is not empty serves as the reason if the account was not confirmed.
        if (!line.empty()) {
            last = line;
        }
    }
    in.close();
    std::remove(said.c_str());
    if (!told) {
        return Status::Fail(last.empty() ? "the lobby could not make the local account " + name
                                         : last);
    }
    return account;
}

}  // namespace kelt::hall
