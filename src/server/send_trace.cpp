/*
 * Formats each event on the stack and writes it to the trace file with a single call. Until Open
 * has succeeded, Line drops what it is given.
 */
#include "server/send_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelt::server {

platform::Status CSendTrace::Open(const std::string& path) {
    // O_APPEND puts each write at the current end of the file, so lines from different threads do
    // not overwrite each other; O_TRUNC discards an earlier trace.
    file_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    if (!file_.Valid()) {
        return platform::Status::Fail("cannot create the send trace " + path + ": " +
                                      std::strerror(errno));
    }
    return {};
}

void CSendTrace::In(int32_t table, int32_t chair, int32_t request, size_t bytes) const {
    char text[64];
    const int n =
        std::snprintf(text, sizeof text, "i %d %d %d %zu\n", table, chair, request, bytes);
    Line(text, n);
}

void CSendTrace::Out(int32_t table, int32_t chair, size_t bytes) const {
    // Just large enough: 2 for the letter and space, 12 for each number with its space, 20 digits,
    // newline and terminator make 48.
    char text[48];
    const int n = std::snprintf(text, sizeof text, "o %d %d %zu\n", table, chair, bytes);
    Line(text, n);
}

void CSendTrace::Notify(int32_t table, int32_t chair, int32_t serial) const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    char text[80];
    const int n = std::snprintf(text, sizeof text, "n %d %d %d %lld\n", table, chair, serial, us);
    Line(text, n);
}

void CSendTrace::Line(const char* text, int length) const {
    if (file_.Valid() && length > 0) {
        (void)!::write(file_.Get(), text, static_cast<size_t>(length));
    }
}

}  // namespace kelt::server
