#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kelt::lobby {

// An account of a local game's lobby, which logs in with a random password that only its file
// (mode 0600) holds.
struct LocalAccount {
    int32_t userId = 0;
    std::string name;  // UTF-8
    std::string passwordFile;
};

// Makes the account in the lobby's store on the first run, with the id the local game already
// knows the user by, and keeps it; a password file that is missing or no longer matches gets a
// new password. A name the lobby would refuse gives way to a plain one: the result is the
// account as made. The password is never shown or logged.
platform::Result<LocalAccount> EnsureLocalAccount(const std::string& database, LocalAccount wanted);

}  // namespace kelt::lobby
