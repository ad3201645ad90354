#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace kelt::platform {
namespace {

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Both ends of a fresh pipe, each owned.
struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
    CUniqueFd read;
    CUniqueFd write;
};

TEST(UniqueFd, ClosesWhenDestroyedOrResetAndNotWhenReleased) {
    int fd = -1;
    {
        Pipe p;
        fd = p.read.Get();
        ASSERT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));

    Pipe p;
    const int first = p.read.Get();
    const int other = p.write.Release();
    EXPECT_FALSE(p.write.Valid());
    p.read.Reset(other);  // closes the read end, owns the write end
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(other));
    EXPECT_EQ(p.read.Get(), other);
    p.read.Reset(other);  // the same descriptor again: kept open
    EXPECT_TRUE(IsOpen(other));
    p.read.Reset();
    EXPECT_FALSE(IsOpen(other));
    EXPECT_FALSE(p.read);
}

TEST(UniqueFd, MovingHandsOverTheOnlyOwnership) {
    Pipe p;
    const int fd = p.read.Get();
    CUniqueFd moved(std::move(p.read));
    EXPECT_FALSE(p.read.Valid());
    EXPECT_EQ(moved.Get(), fd);

    CUniqueFd target(p.write.Release());
    const int replaced = target.Get();
    target = std::move(moved);  // the old descriptor of the target is closed
    EXPECT_FALSE(IsOpen(replaced));
    EXPECT_EQ(target.Get(), fd);
    EXPECT_TRUE(IsOpen(fd));
    { CUniqueFd gone(std::move(target)); }
    EXPECT_FALSE(IsOpen(fd));
}

}  // namespace
}  // namespace kelt::platform
