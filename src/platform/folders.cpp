/*
 * Decides which folders the programs read from and write to, and gives the user a writable mirror
 * of the data tree that a package installs. A program's folder is used as it stands unless it
 * belongs to an install layout or lies below an install prefix; then the user's data folder
 * replaces it, filled with real folders and symbolic links into the package. Names are appended to
 * folder texts without a separator, so those texts must already end in '/'. Environment variables
 * are read afresh on each call, while the record of seeded folders lasts as long as the process.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/process.h"
#include "platform/profile.h"

namespace kelt::platform {
namespace {

// Empty stays empty because callers read it as "no folder"; a slash added here would turn it into
// the root.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? WithSlash(value) : std::string();
}

// A relative HOME is passed over, since it would make the data folder depend on the current
// directory. The password entry comes next, and /tmp is the last resort.
std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        return home;
    }
    const passwd* pw = getpwuid(getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/tmp";
}

// Tests the start of the text only. The prefixes end in '/', so "/usr/local/bin/" matches but
// "/usrdata/" does not, and neither does a bare "/usr".
bool IsBelowInstallPrefix(const std::string& dir) {
    for (const char* prefix : {"/usr/", "/opt/", "/bin/", "/sbin/"}) {
        if (dir.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Bounds the walk should the package hold a link to one of its own parent folders.
constexpr int kMaxSeedDepth = 16;

// Closes the stream on the early returns of the recursive walks too. unique_ptr does not call its
// deleter for null, so a failed opendir needs no special case.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle OpenDir(const std::string& path) {
    return DirHandle(opendir(path.c_str()));
}

bool IsDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// readlink writes no terminating zero, so the text is built from the returned length. Empty means
// the path is no link or could not be read.
std::string LinkTarget(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Removes the links into `from` (which this code made) whose package entry is gone. The walk
// enters only real folders that the package has too, never a link.
void PruneStaleLinks(const std::string& from, const std::string& to, int depth) {
    const DirHandle dir = OpenDir(to);
    if (!dir || depth > kMaxSeedDepth) {
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDot(entry->d_name)) {
            continue;
        }
        const std::string source = from + entry->d_name;
        const std::string target = to + entry->d_name;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and fail on exactly the dangling
        // links this walk has to find.
        if (lstat(target.c_str(), &st) != 0) {
            continue;
        }
        struct stat src {};
        if (S_ISDIR(st.st_mode)) {
            if (stat(source.c_str(), &src) == 0 && S_ISDIR(src.st_mode)) {
                PruneStaleLinks(source + "/", target + "/", depth + 1);
            }
        } else if (S_ISLNK(st.st_mode) && LinkTarget(target) == source &&
                   access(source.c_str(), F_OK) != 0 && errno == ENOENT) {
            // Reached only when the link holds the very path MirrorInto would have written and the
            // package entry is reported as missing. A link the user pointed elsewhere stays, and
            // so does one whose source cannot be checked for another reason, such as permissions.
            unlink(target.c_str());
        }
    }
}

// Mirrors the folder `from` into the user's folder `to`: missing folders are made, missing
// entries linked; whatever exists in `to` is kept as it is.
bool MirrorInto(const std::string& from, const std::string& to, int depth) {
    const DirHandle dir = OpenDir(from);
    if (!dir || depth > kMaxSeedDepth) {
        return false;
    }
    // A failing entry does not end the walk: the rest is still mirrored, and the result only
    // records that something is missing.
    bool ok = true;
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDot(entry->d_name)) {
            continue;
        }
        const std::string source = from + entry->d_name;
        const std::string target = to + entry->d_name;
        struct stat src {};
        // stat follows links, so a package link to a folder is mirrored as a real folder and
        // walked into. That is how a link to a parent could recurse until the depth limit stops
        // it.
        if (stat(source.c_str(), &src) != 0) {
            continue;  // a dangling link in the package: nothing to reach
        }
        if (S_ISDIR(src.st_mode)) {
            // Another process may make the same folder at the same moment.
            if (mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
                ok = false;
                continue;
            }
            struct stat dst {};
            // After EEXIST the name may be a file or a link of the user's. Only a real folder is
            // entered, so no entries are made through a link.
            if (lstat(target.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode)) {
                // The recursive call stands before "&& ok" so that it still runs after an earlier
                // entry has failed.
                ok = MirrorInto(source + "/", target + "/", depth + 1) && ok;
            }
        } else if (symlink(source.c_str(), target.c_str()) != 0 && errno != EEXIST) {
            ok = false;
        }
    }
    return ok;
}

// Seeds each data folder once per process: GetExeDir runs for nearly every path.
void SeedOnce(const std::string& shareDir, const std::string& dataDir) {
    static std::mutex mutex;
    static std::set<std::string> seeded;
    // Held during the seeding as well, so a second thread asking for the same folder waits until
    // the links are in place.
    const std::lock_guard lock(mutex);
    // The line break keeps pairs apart that would otherwise join to the same text, such as "/a" +
    // "/b/c" and "/a/b" + "/c". The pair is recorded before the seeding and whatever its outcome,
    // so each is tried once.
    if (seeded.insert(shareDir + '\n' + dataDir).second) {
        SeedUserDataDir(shareDir, dataDir);
    }
}

}  // namespace

bool SeedUserDataDir(const std::string& shareDir, const std::string& dataDir) {
    const std::string from = WithSlash(shareDir);
    const std::string to = WithSlash(dataDir);
    if (from.empty() || to.empty() || !MakeDirectories(to, 0700)) {
        return false;
    }
    // Only a real folder of this user: a link, or a folder someone else owns, could send the
    // new entries anywhere.
    struct stat st {};
    // The trailing '/' has to go before lstat: with it, the system would resolve a link and report
    // the folder behind it. The root keeps its only character.
    const std::string folder = to.size() > 1 ? to.substr(0, to.size() - 1) : to;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    // Installed below the user's own ~/.local, the data tree already is the data folder.
    struct stat share {};
    if (stat(from.c_str(), &share) == 0 && share.st_dev == st.st_dev && share.st_ino == st.st_ino) {
        return true;
    }
    // The two walks complement each other: entries the package dropped show up only when listing
    // the user's folder, new ones only when listing the package's.
    PruneStaleLinks(from, to, 0);
    return MirrorInto(from, to, 0);
}

// For "/usr/games/" the slash is trimmed, the last part "games" is accepted, and "/usr/" +
// "share/kelt/" is tested. A last part other than "bin" or "games" gives an empty text.
std::string GetInstalledDataDir(const std::string& programDir) {
    std::string dir = programDir;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos ||
        (dir.substr(slash + 1) != "bin" && dir.substr(slash + 1) != "games")) {
        return {};
    }
    const std::string share = dir.substr(0, slash + 1) + "share/kelt/";
    struct stat st {};
    return stat(share.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? share : std::string();
}

// "/home/u/build/" is returned as it is. "/usr/bin/" with a data tree gives the seeded user
// folder; "/opt/tool/" without one gives the same folder unseeded, as there is nothing to link to.
std::string ProgramFolderFor(const std::string& programDir) {
    if (programDir.empty()) {
        return GetUserDataDir();
    }
    const std::string share = GetInstalledDataDir(programDir);
    if (share.empty() && !IsBelowInstallPrefix(programDir)) {
        return WithSlash(programDir);
    }
    const std::string data = GetUserDataDir();
    if (!share.empty()) {
        SeedOnce(share, data);
    }
    return data;
}

std::string GetUserDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string base =
        (xdg != nullptr && *xdg == '/') ? std::string(xdg) : HomeDir() + "/.local/share";
    return WithSlash(base) + "kelt/";
}

// A folder from the environment is returned as given, neither created nor seeded.
std::string GetExeDir() {
    if (auto dir = FromEnvironment("KELT_EXE_DIR"); !dir.empty()) {
        return dir;
    }
    return ProgramFolderFor(DirectoryOf(GetOwnProgramPath()));
}

std::string GetSystemDir() {
    std::string dir = FromEnvironment("KELT_SYSTEM_DIR");
    if (dir.empty()) {
        dir = GetUserDataDir();
    }
    // The result is ignored, so callers may get a folder that does not exist and notice only when
    // opening a file in it.
    MakeDirectories(dir, 0700);
    return dir;
}

std::string GetPlatformIniPath() {
    return GetSystemDir() + "gchn.ini";
}

std::string GetHallExePath() {
    return GetPrivateProfileString("SYSTEM", "ExePath", "", GetPlatformIniPath(), 259);
}

std::string GetHallDir() {
    if (auto dir = FromEnvironment("KELT_HALL_DIR"); !dir.empty()) {
        return dir;
    }
    // An installed hall keeps its files (users/, Share/advert/, ...) in the user's folder.
    const std::string dir = DirectoryOf(GetHallExePath());
    // The empty case must be caught here, because ProgramFolderFor would turn it into the user's
    // data folder.
    return dir.empty() ? dir : ProgramFolderFor(dir);
}

std::string GetTempDir() {
    std::string dir = FromEnvironment("KELT_TEMP_DIR");
    if (dir.empty()) {
        dir = GetExeDir() + "temp/";
    }
    MakeDirectories(dir, 0700);
    return dir;
}

std::string SiblingProgram(const std::string& name) {
    const std::string own = DirectoryOf(GetOwnProgramPath());
    std::string dir = own;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    const auto slash = dir.rfind('/');
    const std::string folder = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (slash != std::string::npos && (folder == "bin" || folder == "games")) {
        const std::string other =
            dir.substr(0, slash + 1) + (folder == "bin" ? "games/" : "bin/") + name;
        // The neighbour is chosen only when this folder has no executable of that name and the
        // neighbour does. When neither has one, the path in the own folder comes back, so a
        // returned path does not prove that the program exists.
        if (::access((own + name).c_str(), X_OK) != 0 && ::access(other.c_str(), X_OK) == 0) {
            return other;
        }
    }
    return own + name;
}

std::string DirectoryOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Makes each prefix in turn: "/a/b/" tries "/a", "/a/b" and "/a/b/", skipping the empty text
// before the first slash. Folders that already exist keep their mode.
bool MakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    std::string partial;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto slash = path.find('/', pos);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    // EEXIST is also reported for a plain file, so only this check tells whether the path is a
    // folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kelt::platform
