/*
 * Appends time-stamped lines to a file or to standard error; until Open has succeeded with a
 * non-empty path, Write drops its lines.
 */
#include "bot/decision_log.h"

#include <chrono>
#include <ctime>

namespace kelt::bot {

bool CDecisionLog::Open(const std::string& path) {
    if (path.empty())
        return true;
    if (path == "-") {
        file_.reset(stderr);
        return true;
    }
    file_.reset(std::fopen(path.c_str(), "a"));
    return file_ != nullptr;
}

void CDecisionLog::Write(const std::string& line) {
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder of the epoch count: 1234567 ms prints as .567 after the local time.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(file_.get(), "%s.%03d %s\n", stamp, static_cast<int>(ms.count()), line.c_str());
    // Flushed per line, so lines already written survive a crash.
    std::fflush(file_.get());
}

}  // namespace kelt::bot
