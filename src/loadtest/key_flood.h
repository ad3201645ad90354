#pragma once

#include <string>

namespace kelt::loadtest {

struct KeyFloodOptions {
    std::string serverProgram;  // kelt-server
    int tickets = 20000;        // seats the room holds
    int messages = 5000;        // bogus first messages sent
    int flooders = 8;           // connections at once, each on a thread of its own
};

// A room of many seats under a flood of first messages under unknown keys, on loopback: the
// server's CPU time per bogus message against a bare connection's (greeting only, the same
// number), and a real player's enter (connect, version check, enter) while idle and during
// the flood. Prints "name: value" lines; 0 when the run worked.
int RunKeyFlood(const KeyFloodOptions& options);

}  // namespace kelt::loadtest
