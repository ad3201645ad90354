#include "hall/local_setup.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <vector>

#include "platform/folders.h"
#include "platform/profile.h"
#include "server/server_config.h"
#include "shell/hall_key.h"

namespace kelt::hall {

bool MakeRandomKeyHex(std::string* hex) {
    std::vector<uint8_t> key(16);
    if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) {
        return false;
    }
    *hex = server::ToHex(key);
    return true;
}

namespace {

bool Restrict(const std::string& path) {
    return ::chmod(path.c_str(), 0600) == 0;
}

bool SetIfMissing(const char* section, const char* key, const std::string& value,
                  const std::string& path) {
    if (!platform::GetPrivateProfileString(section, key, "", path, 4095).empty()) {
        return true;
    }
    return platform::WritePrivateProfileString(section, key, value, path);
}

}  // namespace

bool PrepareLocalFiles(const std::string& dataDir, const std::string& programDir, int serverPort,
                       LocalFiles* f, std::string* error) {
    if (!platform::MakeDirectories(dataDir, 0700)) {
        *error = "cannot create " + dataDir;
        return false;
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
        *error = "cannot write " + f->serverSettings;
        return false;
    }
    std::string cipherKey =
        platform::GetPrivateProfileString("SERVER", "CipherKey", "", f->serverSettings);
    std::vector<uint8_t> parsed;
    if (!server::ParseHexKey(cipherKey, &parsed)) {
        if (!MakeRandomKeyHex(&cipherKey) ||
            !platform::WritePrivateProfileSecret("SERVER", "CipherKey", cipherKey,
                                                 f->serverSettings)) {
            *error = "cannot make the cipher key";
            return false;
        }
    }
    SetIfMissing("SERVER", "Address", "127.0.0.1", f->serverSettings);
    SetIfMissing("SERVER", "Port", std::to_string(serverPort), f->serverSettings);
    SetIfMissing("SERVER", "Tables", "20", f->serverSettings);

    if (!SetIfMissing("HALL", "Database", f->database, f->hallSettings) ||
        !Restrict(f->hallSettings)) {
        *error = "cannot write " + f->hallSettings;
        return false;
    }
    SetIfMissing("HALL", "ServerHost", "127.0.0.1", f->hallSettings);
    SetIfMissing("HALL", "ServerPort", std::to_string(serverPort), f->hallSettings);
    // The data tree: beside the programs in a build, the user's data folder when installed.
    platform::WritePrivateProfileString("HALL", "WebRoot", platform::GetExeDir() + "web",
                                        f->hallSettings);
    platform::WritePrivateProfileString("HALL", "ProgramDir", programDir, f->hallSettings);
    const char* user = std::getenv("USER");
    SetIfMissing("HALL", "UserName", user && *user ? user : "玩家", f->hallSettings);

    // The platform ini: the hall program (the clients find the hall's folder from it), the
    // hall key, and the server's cipher key for the clients.
    shell::HallKey hallKey{};
    if (!shell::ReadOrCreateHallKey(f->platformIni, hallKey)) {
        *error = "cannot make the hall key in " + f->platformIni;
        return false;
    }
    if (!platform::WritePrivateProfileString("SYSTEM", "ExePath", programDir + "kelt-hall",
                                             f->platformIni) ||
        !platform::WritePrivateProfileSecret("SYSTEM", "ServerKey", cipherKey, f->platformIni) ||
        !Restrict(f->platformIni)) {
        *error = "cannot write " + f->platformIni;
        return false;
    }
    return true;
}

}  // namespace kelt::hall
