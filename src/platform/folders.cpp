#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"
#include "platform/profile.h"

namespace kelt::platform {
namespace {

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

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        return home;
    }
    const passwd* pw = getpwuid(getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/tmp";
}

bool IsBelowInstallPrefix(const std::string& dir) {
    for (const char* prefix : {"/usr/", "/opt/", "/bin/", "/sbin/"}) {
        if (dir.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string GetUserDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string base =
        (xdg != nullptr && *xdg == '/') ? std::string(xdg) : HomeDir() + "/.local/share";
    return WithSlash(base) + "kelt/";
}

std::string GetExeDir() {
    if (auto dir = FromEnvironment("KELT_EXE_DIR"); !dir.empty()) {
        return dir;
    }
    const std::string dir = DirectoryOf(GetOwnProgramPath());
    if (dir.empty() || IsBelowInstallPrefix(dir)) {
        return GetUserDataDir();
    }
    return dir;
}

std::string GetSystemDir() {
    std::string dir = FromEnvironment("KELT_SYSTEM_DIR");
    if (dir.empty()) {
        dir = GetUserDataDir();
    }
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
    return DirectoryOf(GetHallExePath());
}

std::string GetTempDir() {
    std::string dir = FromEnvironment("KELT_TEMP_DIR");
    if (dir.empty()) {
        dir = GetExeDir() + "temp/";
    }
    MakeDirectories(dir, 0700);
    return dir;
}

std::string DirectoryOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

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
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kelt::platform
