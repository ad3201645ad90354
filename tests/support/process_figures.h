#pragma once

// What a test process reads about another process from /proc: its peak memory, its CPU time
// and its open descriptors, for bounds on what an attack costs it; whether it still runs and
// which children it has.
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kelt::test {

// Under the address sanitizer a process's memory is mostly the sanitizer's (shadow, quarantine):
// bounds on it say nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryFiguresHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryFiguresHold = false;
#else
inline constexpr bool kMemoryFiguresHold = true;
#endif
#else
inline constexpr bool kMemoryFiguresHold = true;
#endif

// "VmHWM" (peak resident memory) in KiB; -1 when unreadable.
inline long PeakRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User and system CPU time in seconds.
inline double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 2));  // from field 3 on
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline size_t OpenDescriptors(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++n;
    }
    return n;
}

// Its state letter from /proc (0 when there is no such process).
inline char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Running: there, and not a zombie nobody has reaped yet.
inline bool ProcessRuns(pid_t pid) {
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z';
}

// The running children of a process with the given program name.
inline std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const pid_t pid = std::atoi(it->path().filename().c_str());
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid);
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name.substr(0, 15) &&
            state != 'Z') {
            out.push_back(pid);
        }
    }
    return out;
}

}  // namespace kelt::test
