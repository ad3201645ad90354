#pragma once

#include <string>

namespace kelt::hall {

// The files of a local game in the user's data folder, made on the first run and kept:
// the server's and the hall's settings (mode 0600: the server's holds the cipher key), the
// platform ini with the hall key, the cipher key for the client and the hall's program path.
struct LocalFiles {
    std::string dataDir;
    std::string serverSettings;
    std::string hallSettings;
    std::string database;
    std::string platformIni;
};

// Creates what is missing; never replaces a key that is already there.
bool PrepareLocalFiles(const std::string& dataDir, const std::string& programDir, int serverPort,
                       LocalFiles* files, std::string* error);

// 16 random bytes from the system as 32 hex digits.
bool MakeRandomKeyHex(std::string* hex);

}  // namespace kelt::hall
