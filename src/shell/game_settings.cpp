/*
 * Loads and stores game options, the skin path and list colours as keys of ini-style files through
 * the platform's profile calls. These functions keep no state: each takes the path of its file, so
 * a value written by one reaches another only through that file. The sound gate is the exception,
 * as it touches no file and decides from settings already in memory.
 */
#include "shell/game_settings.h"

#include "platform/profile.h"

namespace kelt::shell {
namespace {

constexpr const char* kGameSet = "GAMESET";

}  // namespace

GameSettings ReadGameSettings(const std::string& path) {
    using platform::GetPrivateProfileInt;
    GameSettings s;
    // Passing the member's own initial value as the fallback keeps each default in one place, the
    // struct.
    s.bankerColor = GetPrivateProfileInt(kGameSet, "BankerColor", s.bankerColor, path);
    s.silence = GetPrivateProfileInt(kGameSet, "Silence", s.silence, path);
    s.silenceForPass = GetPrivateProfileInt(kGameSet, "SilenceForPass", s.silenceForPass, path);
    s.rejectKanPaiAsk = GetPrivateProfileInt(kGameSet, "RejectKanPaiAsk", s.rejectKanPaiAsk, path);
    s.widthFlag = GetPrivateProfileInt(kGameSet, "WidthFlag", s.widthFlag, path);
    return s;
}

bool WriteGameSettings(const std::string& path, const GameSettings& s) {
    using platform::WritePrivateProfileInt;
    bool ok = WritePrivateProfileInt(kGameSet, "BankerColor", s.bankerColor, path);
    // The write stands before && ok so that it runs even after an earlier failure; with the
    // operands swapped, one failed key would leave the later ones unwritten.
    ok = WritePrivateProfileInt(kGameSet, "Silence", s.silence, path) && ok;
    ok = WritePrivateProfileInt(kGameSet, "RejectKanPaiAsk", s.rejectKanPaiAsk, path) && ok;
    ok = WritePrivateProfileInt(kGameSet, "SilenceForPass", s.silenceForPass, path) && ok;
    ok = WritePrivateProfileInt(kGameSet, "WidthFlag", s.widthFlag, path) && ok;
    return ok;
}

bool WriteWidthFlag(const std::string& path, std::int32_t widthFlag) {
    return platform::WritePrivateProfileInt(kGameSet, "WidthFlag", widthFlag, path);
}

std::int32_t ReadWidthFlag(const std::string& path) {
    // Keep this 0 equal to the initial value of GameSettings::widthFlag, or the two readers would
    // disagree on a file without the key.
    return platform::GetPrivateProfileInt(kGameSet, "WidthFlag", 0, path);
}

bool ShouldPlayGameSound(const GameSettings& settings, int soundId) {
    if (settings.silence != 0) {
        return false;
    }
    // With silence 0 and silenceForPass 1, sound 2012 gives false and 2011 gives true.
    return !(soundId == kPassKnockSoundId && settings.silenceForPass != 0);
}

std::string ReadSkinPath(const std::string& path) {
    return platform::GetPrivateProfileString("SKIN", "Path", "", path, 259);
}

bool WriteSkinPath(const std::string& path, const std::string& skinIniPath) {
    return platform::WritePrivateProfileString("SKIN", "Path", skinIniPath, path);
}

std::string ReadAdvertAddress(const std::string& path) {
    return platform::GetPrivateProfileString("ADVERT", "WWW3", "", path, 259);
}

PlayerListColors ReadPlayerListColors(const std::string& path) {
    using platform::GetPrivateProfileInt;
    PlayerListColors c;
    // Fallbacks work as in ReadGameSettings: a file holding just KnowColor changes that colour
    // alone.
    c.friendColor = GetPrivateProfileInt("PLAYER", "FriendColor", c.friendColor, path);
    c.knowColor = GetPrivateProfileInt("PLAYER", "KnowColor", c.knowColor, path);
    c.unwelcomeColor = GetPrivateProfileInt("PLAYER", "UnwelcomeColor", c.unwelcomeColor, path);
    return c;
}

}  // namespace kelt::shell
