#pragma once

#include <string>

namespace kelt::hall {

// The device tokens lobbies gave this user's halls, one per lobby (by its certificate's
// fingerprint) and account, in a 0600 file of the user's data folder. A lobby lets a device it
// knows log in past the delay that strangers' guesses at the name put on it.
class CDeviceTokens {
public:
    // The file: $XDG_DATA_HOME/kelt/lobby-devices.ini unless given.
    explicit CDeviceTokens(std::string path = "");

    // Empty when this device has none for the lobby and account.
    std::string Read(const std::string& fingerprint, const std::string& account) const;
    bool Write(const std::string& fingerprint, const std::string& account,
               const std::string& token) const;

private:
    static std::string Key(const std::string& fingerprint, const std::string& account);

    std::string path_;
};

}  // namespace kelt::hall
