#pragma once

#include <string>
#include <string_view>

namespace kelt::platform {

// The folders every path of kelt is formed from. Each text ends with '/'. Each can be set
// by an environment variable, so that tests and the local game point them at a
// user-writable data folder:
//   KELT_EXE_DIR     GetExeDir
//   KELT_HALL_DIR    GetHallDir
//   KELT_SYSTEM_DIR  GetSystemDir (the folder of "gchn.ini")
//   KELT_TEMP_DIR    GetTempDir
// The variables are read on every call.

// The user's data folder: $XDG_DATA_HOME/kelt/, else ~/.local/share/kelt/. Not created.
std::string GetUserDataDir();

// The game program's folder: the folder of /proc/self/exe, where the build puts the data
// tree (skins/, Share/, ...) beside the programs. A program installed below /usr, /opt,
// /bin or /sbin uses GetUserDataDir() instead, so that nothing is ever written into the
// install prefix.
std::string GetExeDir();

// The folder holding the platform ini "gchn.ini"; by default GetUserDataDir(). Created
// (mode 0700) when missing.
std::string GetSystemDir();

// GetSystemDir() + "gchn.ini".
std::string GetPlatformIniPath();

// "ExePath" of section "SYSTEM" of the platform ini: the hall program (empty when unset).
std::string GetHallExePath();

// The folder part of GetHallExePath() (empty when "ExePath" is empty, making every path
// below the hall folder relative).
std::string GetHallDir();

// GetExeDir() + "temp/", created (if missing) on every call; creation failures are silent.
std::string GetTempDir();

// The folder part of a path, with its trailing '/' ("" when the path has no '/').
std::string DirectoryOf(std::string_view path);

// Creates a folder and its missing parents with the given mode. True when it exists after.
bool MakeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace kelt::platform
