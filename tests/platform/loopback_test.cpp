#include "platform/loopback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/loopback_listener.h"

namespace kelt::platform {
namespace {

TEST(PlatformLoopbackTest, TellsWhoseListenerAnswers) {
    LoopbackListener listener;
    EXPECT_TRUE(CanConnectLoopback(listener.port()));
    EXPECT_FALSE(LoopbackPortIsFree(listener.port()));
    // Ours, and nobody else's: a starter must not take another program's listener for its own.
    EXPECT_TRUE(ProcessListensOnLoopback(::getpid(), listener.port()));
    EXPECT_FALSE(ProcessListensOnLoopback(::getppid(), listener.port()));
    const int unused = FreeLoopbackPort();
    ASSERT_GT(unused, 0);
    EXPECT_FALSE(ProcessListensOnLoopback(::getpid(), unused));
}

}  // namespace
}  // namespace kelt::platform
