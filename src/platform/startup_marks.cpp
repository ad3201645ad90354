/*
 * Appends one timestamped line per milestone to the file named by the environment, opening and
 * closing it for each mark; a failed open or write is ignored.
 */
#include "platform/startup_marks.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelt::platform {

bool StartupMarksWanted() {
    // An empty variable counts as unset.
    const char* path = std::getenv("KELT_STARTUP_MARKS");
    return path != nullptr && *path != '\0';
}

void AppendStartupMark(std::string_view name) {
    if (!StartupMarksWanted()) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The longest line fits: 64 bytes of name, 20 of seconds, 9 of fraction, 11 of pid and 4
    // separators make 108, so `n` stays below the buffer size.
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%.*s %lld.%09ld %d\n",
                                static_cast<int>(std::min<size_t>(name.size(), 64)), name.data(),
                                static_cast<long long>(now.tv_sec), now.tv_nsec,
                                static_cast<int>(::getpid()));
    // One write of one line with O_APPEND: lines of several processes never mix.
    const int fd =
        ::open(std::getenv("KELT_STARTUP_MARKS"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
        ::close(fd);
    }
}

}  // namespace kelt::platform
