#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kelt::bot {

// The computer player's log of what it decided and why, one time-stamped line each.
class CDecisionLog {
public:
    // path empty: no log; "-": standard error. False when the file cannot be opened.
    bool Open(const std::string& path);
    void Write(const std::string& line);
    bool IsOpen() const { return file_ != nullptr; }

private:
    struct Closer {
        void operator()(std::FILE* f) const {
            if (f != nullptr && f != stderr)
                std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace kelt::bot
