#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kelt::hall {

// The files of a local game in the user's data folder, made on the first run and kept:
// the server's, the lobby's and the hall's settings (mode 0600: they hold the cipher key and the
// server secret), the platform ini with the hall key, the cipher key for the client and the
// hall's program path, the lobby's certificate and key, and its accounts.
struct LocalFiles {
    std::string dataDir;
    std::string serverSettings;
    std::string hallSettings;
    std::string database;
    std::string platformIni;
    std::string lobbySettings;
    std::string lobbyDatabase;
    std::string lobbyFingerprint;  // SHA-256 of the lobby's certificate, for the pins
    std::string accountsDir;       // the local accounts' password files (0700)
};

// Creates what is missing; never replaces a key that is already there.
platform::Result<LocalFiles> PrepareLocalFiles(const std::string& dataDir,
                                               const std::string& programDir, int serverPort);

// The lobby's port of this run, in the server's settings (the server dials it).
bool SetLocalLobbyPort(const LocalFiles& files, int port);

// An account of the local lobby, logged in with a random password that only its file holds.
struct LocalAccount {
    int32_t userId = 0;
    std::string name;
    std::string passwordFile;
};

// Has the lobby (`lobbyProgram --local-account`, which owns its store) make the account on the
// first run, with the id the local game already knows the user by, and keep it; a password
// file that is missing or no longer matches gets a new password. The name is the one the lobby
// took. The password is never shown or logged.
platform::Result<LocalAccount> EnsureLocalAccount(const LocalFiles& files,
                                                  const std::string& lobbyProgram, int32_t userId,
                                                  const std::string& name);

// 16 random bytes from the system as 32 hex digits.
bool MakeRandomKeyHex(std::string* hex);

}  // namespace kelt::hall
