/*
 * Appends stamped lines to a log file whose name changes with the local date. NxlLog formats the
 * message, adds the time through NxlLogFormatLine and opens the path that PathLocked builds from
 * directory, name and date. Those settings live in one LogState, and the public functions that
 * touch it hold its mutex. The mutex is not recursive, so nothing called under it may log.
 */
#include "net/nxl_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/folders.h"

namespace kelt::net {

namespace {

constexpr size_t kMaxNameLength = 259;
constexpr size_t kMaxMessageLength = 4095;

struct LogState {
    std::mutex lock;
    std::string name = kNxlLogDefaultName;
    uint32_t flags = kNxlLogDefaultFlags;
    std::string directory;  // empty: the program's folder (GetExeDir)
};

LogState& State() {
    // Built on first use, so logging works from other static initialisers too.
    static LogState state;
    return state;
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The caller must hold state.lock. A slash is added only where it is missing, and an empty folder
// leaves a relative path.
std::string PathLocked(const LogState& state, const std::tm& date) {
    std::string dir = state.directory.empty() ? platform::GetExeDir() : state.directory;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + NxlLogFileName(state.name, date);
}

}  // namespace

void NxlLogInit(const char* name, uint32_t flags) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    if (name != nullptr) {
        state.name = std::string(name).substr(0, kMaxNameLength);
    }
    // 0 keeps the flags, so stopping file output takes a value without kNxlLogToFile, such as 0x8.
    if (flags != 0) {
        state.flags = flags;
    }
}

void NxlLogExit() {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.name = kNxlLogDefaultName;
    state.flags = kNxlLogDefaultFlags;
}

void NxlLogSetDirectory(const std::string& directory) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.directory = directory;
}

std::string NxlLogFileName(const std::string& name, const std::tm& date) {
    char stamp[32];
    // tm counts years from 1900 and months from 0, so tm_mon 0 gives 01.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday);
    return name + stamp + ".log";
}

std::string NxlLogFormatLine(const std::tm& when, const std::string& message, uint32_t flags) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d  %02d:%02d:%02d  ", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string line = stamp + message;
    if ((flags & kNxlLogLineEnd) != 0) {
        line += "\r\n";
    }
    return line;
}

std::string NxlLogCurrentPath() {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    return PathLocked(state, LocalNow());
}

void NxlLog(const char* format, ...) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    char message[kMaxMessageLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);  // cuts longer text
    va_end(args);
    if ((state.flags & kNxlLogToFile) == 0) {
        return;
    }
    // One time serves both stamp and file name, so a line written around midnight lands in the
    // file of its own day.
    const std::tm now = LocalNow();
    const std::string line = NxlLogFormatLine(now, message, state.flags);
    // Opened and closed for each line; if opening fails, the line is dropped and the caller is not
    // told.
    if (std::FILE* file = std::fopen(PathLocked(state, now).c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace kelt::net
