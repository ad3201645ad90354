/*
 * Stores one 32-byte token per lobby and account as hex text in an ini file. Reading and writing
 * build the same key, so a token is found again when the name is typed in another ASCII case. A
 * read gives a full token or an empty string.
 */
#include "hall/device_tokens.h"

#include <cstdint>
#include <vector>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::hall {

namespace {
constexpr const char* kSection = "DEVICES";
constexpr size_t kTokenBytes = 32;
}  // namespace

CDeviceTokens::CDeviceTokens(std::string path)
    : path_(path.empty() ? platform::GetUserDataDir() + "lobby-devices.ini" : std::move(path)) {}

// Names are folded as the lobby folds them (ASCII case), so "Ann" and "ann" share a token.
std::string CDeviceTokens::Key(const std::string& fingerprint, const std::string& account) {
    std::string folded = account;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Hex keeps characters such as "=" or "]" in a name out of the ini key: "Ada" folds to "ada"
    // and ends the key as 616461.
    return fingerprint.substr(0, 16) + "-" +
           platform::ToHex(reinterpret_cast<const std::uint8_t*>(folded.data()), folded.size());
}

std::string CDeviceTokens::Read(const std::string& fingerprint, const std::string& account) const {
    const std::string hex = platform::GetPrivateProfileString(kSection, Key(fingerprint, account),
                                                              "", path_, 2 * kTokenBytes + 1);
    std::vector<std::uint8_t> bytes(kTokenBytes);
    // A missing, damaged or wrongly long value counts as no token.
    if (hex.size() != 2 * kTokenBytes || !platform::FromHex(hex, bytes)) {
        return "";
    }
    return std::string(bytes.begin(), bytes.end());
}

bool CDeviceTokens::Write(const std::string& fingerprint, const std::string& account,
                          const std::string& token) const {
    // The size is checked first, so a token of another length creates no folder.
    if (token.size() != kTokenBytes ||
        !platform::MakeDirectories(platform::DirectoryOf(path_), 0700)) {
        return false;
    }
    return platform::WritePrivateProfileSecret(
        kSection, Key(fingerprint, account),
        platform::ToHex(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()), path_);
}

}  // namespace kelt::hall
