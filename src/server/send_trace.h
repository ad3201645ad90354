#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace kelt::server {

// A log of what the tables receive and send, one line per message, for measuring the server
// against a bare relay of the same traffic: "i table chair request bytes" for a message in,
// "o table chair bytes" for the frames of one send. A table's lines come from its own thread
// in the order it handles them, so everything between two "i" lines of a table was sent in
// answer to the first (or by a timer that the first set). "n table chair serial microseconds"
// marks a notification queued for a seat, with its message serial and the wall clock, so that
// a client's own trace tells how late it took it. Each line is one append.
class CSendTrace {
public:
    // False: the file cannot be created (the error says why).
    platform::Status Open(const std::string& path);
    bool Enabled() const { return file_.Valid(); }
    void In(int32_t table, int32_t chair, int32_t request, size_t bytes) const;
    void Out(int32_t table, int32_t chair, size_t bytes) const;
    void Notify(int32_t table, int32_t chair, int32_t serial) const;

private:
    void Line(const char* text, int length) const;
    platform::CUniqueFd file_;
};

}  // namespace kelt::server
