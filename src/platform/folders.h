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

// The game program's folder: ProgramFolderFor() the folder of /proc/self/exe.
std::string GetExeDir();

// The program folder of a program found in programDir. In a build tree that is programDir
// itself, with the data tree (skins/, Share/, ...) built beside the programs. An installed
// program (one below /usr, /opt, /bin or /sbin, or one with GetInstalledDataDir) uses
// GetUserDataDir() instead, so that nothing is ever written into the install prefix; the
// first call in a process seeds that folder with SeedUserDataDir. Empty programDir: the
// user's data folder.
std::string ProgramFolderFor(const std::string& programDir);

// The read-only data tree of a program installed as PREFIX/bin/ or PREFIX/games/:
// PREFIX/share/kelt/ when that folder exists, else "".
std::string GetInstalledDataDir(const std::string& programDir);

// Makes the read-only data in shareDir reachable from dataDir (created 0700 when missing):
// every folder of shareDir becomes a folder of the user's own in dataDir, every other entry
// a symbolic link to the package's, so that what the programs write lands in dataDir and a
// package upgrade is seen on the next start. Entries the user already has are never
// replaced; links to package entries that are gone are removed. False when dataDir is not
// a real folder of this user or an entry could not be made.
bool SeedUserDataDir(const std::string& shareDir, const std::string& dataDir);

// The folder holding the platform ini "gchn.ini"; by default GetUserDataDir(). Created
// (mode 0700) when missing.
std::string GetSystemDir();

// GetSystemDir() + "gchn.ini".
std::string GetPlatformIniPath();

// "ExePath" of section "SYSTEM" of the platform ini: the hall program (empty when unset).
std::string GetHallExePath();

// ProgramFolderFor() the folder part of GetHallExePath() (empty when "ExePath" is empty,
// making every path below the hall folder relative).
std::string GetHallDir();

// GetExeDir() + "temp/", created (if missing) on every call; creation failures are silent.
std::string GetTempDir();

// Another kelt program beside this one: in this program's folder, else (a package puts the
// games in PREFIX/games and the rest in PREFIX/bin) in the neighbouring one when it is there.
std::string SiblingProgram(const std::string& name);

// The folder part of a path, with its trailing '/' ("" when the path has no '/').
std::string DirectoryOf(std::string_view path);

// Creates a folder and its missing parents with the given mode. True when it exists after.
bool MakeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace kelt::platform
