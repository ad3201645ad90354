#pragma once

#include <cstdint>
#include <string>

namespace kelt::shell {

// The player's five game settings, section "GAMESET" of the game's ini, kept in this order.
struct GameSettings {
    static constexpr std::int32_t kDefaultBankerColor = 16512;  // RGB(128, 64, 0)

    std::int32_t silence = 0;                        // "Silence"
    std::int32_t silenceForPass = 0;                 // "SilenceForPass"
    std::int32_t bankerColor = kDefaultBankerColor;  // "BankerColor"
    std::int32_t rejectKanPaiAsk = 0;                // "RejectKanPaiAsk"
    std::int32_t widthFlag = 0;                      // "WidthFlag"

    bool operator==(const GameSettings&) const = default;
};

// Reads the five with their defaults ("BankerColor", "Silence", "SilenceForPass",
// "RejectKanPaiAsk", "WidthFlag"); a missing file or key gives the default.
GameSettings ReadGameSettings(const std::string& gameIniPath);
// Writes all five ("%d"). Write failures are not reported to the user: false only tells.
bool WriteGameSettings(const std::string& gameIniPath, const GameSettings& settings);
// Writes "WidthFlag" alone; ReadWidthFlag reads it back from the file.
bool WriteWidthFlag(const std::string& gameIniPath, std::int32_t widthFlag);
std::int32_t ReadWidthFlag(const std::string& gameIniPath);

// Sound gate of the application's sound operation: false when "Silence" is set, or for
// the pass knock (2012) when "SilenceForPass" is set.
constexpr int kPassKnockSoundId = 2012;
bool ShouldPlayGameSound(const GameSettings& settings, int soundId);

// Other keys of the game's ini: section "SKIN" key "Path" (the current skin file, at most
// 259 bytes) and section "ADVERT" key "WWW3".
std::string ReadSkinPath(const std::string& gameIniPath);
bool WriteSkinPath(const std::string& gameIniPath, const std::string& skinIniPath);
std::string ReadAdvertAddress(const std::string& gameIniPath);

// Section "PLAYER" of the hall's users/<id>.dat: the colours of the player list.
struct PlayerListColors {
    std::int32_t friendColor = 8421440;     // "FriendColor"
    std::int32_t knowColor = 10715996;      // "KnowColor"
    std::int32_t unwelcomeColor = 3158064;  // "UnwelcomeColor"
};
PlayerListColors ReadPlayerListColors(const std::string& userDataPath);

// The hall's "PROXY" section is read by the connection (net/proxy/proxy_settings.h).

}  // namespace kelt::shell
