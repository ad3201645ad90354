#include "hall/server_probe.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "support/loopback_listener.h"

namespace kelt::hall {
namespace {

// The listeners never accept: the kernel completes the probe's handshake into their queue.
TEST(ServerProbe, AListenerThatStaysAnswers) {
    LoopbackListener server;
    EXPECT_TRUE(ServerAnswers("127.0.0.1", server.port()));
}

TEST(ServerProbe, NothingListeningDoesNotAnswer) {
    std::optional<LoopbackListener> gone(std::in_place);
    const int port = gone->port();
    gone.reset();
    EXPECT_FALSE(ServerAnswers("127.0.0.1", port));
}

// A server being killed: the handshake completes, then its listener goes and resets the
// queued connection.
TEST(ServerProbe, AListenerThatGoesAfterTheHandshakeDoesNotAnswer) {
    std::optional<LoopbackListener> dying(std::in_place);
    const int port = dying->port();
    auto probe =
        std::async(std::launch::async, [port] { return ServerAnswers("127.0.0.1", port); });
    ASSERT_TRUE(dying->Pending(5000));
    dying.reset();
    EXPECT_FALSE(probe.get());
}

}  // namespace
}  // namespace kelt::hall
