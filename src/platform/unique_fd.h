#pragma once

#include <utility>

namespace kelt::platform {

// Sole owner of a file descriptor: closes it when destroyed or reset, moves but never copies,
// so that no path has to remember to close. -1 holds nothing.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : fd_(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : fd_(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    explicit operator bool() const { return Valid(); }

    // Hands the descriptor to the caller, who closes it from then on.
    [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes `fd`.
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace kelt::platform
