// A listener on a player's link to the room, and a stranger who sends what it recorded again:
// the room's server, its players' halls and a lobby each in a network namespace of their own.
// A packet socket beside the players records every connection to the room while whole deals
// are played; not one message of the game opens from those bytes, even with every seat's key,
// and each recorded connection sent again from another namespace (from its start, and from
// the middle, its moves) enters nothing and leaves the seated players playing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lobby_platform.h"
#include "net/frames.h"
#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net_namespaces.h"
#include "packet_capture.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::cluster {
namespace {

using lobby::testing::CLobbyPlatform;
using Clock = std::chrono::steady_clock;
using lobby::testing::Occurrences;

// The seat secrets the hall wrote for its clients (its user's and its computer players').
std::vector<std::vector<uint8_t>> SeatKeys(const std::string& hallDir) {
    std::vector<std::vector<uint8_t>> keys;
    const std::filesystem::path seats = hallDir + "seats";
    if (!std::filesystem::exists(seats)) {
        return keys;
    }
    for (const auto& entry : std::filesystem::directory_iterator(seats)) {
        const std::string hex =
            platform::GetPrivateProfileString("SEAT", "Secret", "", entry.path().string(), 64);
        std::vector<uint8_t> key(16);
        if (platform::FromHex(hex, key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

// How many of the game's messages a listener holding these keys reads from the bytes: it cuts
// the frames as the receive machine does and opens each one-piece message (all a deal's are).
int MessagesOpened(const std::vector<uint8_t>& bytes, bool toServer,
                   const std::vector<std::vector<uint8_t>>& keys) {
    size_t at = 0;
    if (toServer && bytes.size() >= 4 + static_cast<size_t>(net::kNxlGreetingLength) &&
        net::GetLe32(bytes.data()) == net::kNxlGreetingLength) {
        at = 4 + net::kNxlGreetingLength;
    }
    std::vector<std::unique_ptr<net::CNxlCodec>> codecs;
    for (const auto& key : keys) {
        codecs.push_back(std::make_unique<net::CNxlCodec>(key, 128, net::NXL_CIPHER_AES, 0));
    }
    int opened = 0;
    while (bytes.size() - at > 4) {
        const int32_t length = net::GetLe32(bytes.data() + at);
        const uint8_t* frame = bytes.data() + at + 4;
        if (length <= 0 || static_cast<size_t>(length) > bytes.size() - at - 4 ||
            !net::VerifyFrame(frame, length)) {
            break;  // no frame of the game here
        }
        const int32_t pieceLength = net::GetLe32(frame + net::FrameHeader::kSize);
        const uint8_t* piece = frame + net::FrameHeader::kSize + 4;
        for (const auto& codec : codecs) {
            net::CNxlBuffer plain;
            net::MessageRecord record;
            if (codec->Decode(piece, static_cast<size_t>(pieceLength), plain) &&
                record.Parse(plain.Data(), plain.Size())) {
                ++opened;
                break;
            }
        }
        at += 4 + static_cast<size_t>(length);
    }
    return opened;
}

// What the room answered a connection from the stranger's namespace that sent these bytes.
struct ReplayAnswer {
    bool connected = false;
    bool closedByRoom = false;
    size_t bytesBack = 0;
    std::vector<uint8_t> back;
};

ReplayAnswer Replay(const std::string& namespacePath, const std::string& room, uint16_t port,
                    const std::vector<uint8_t>& bytes) {
    ReplayAnswer answer;
    const int fd = SocketInNamespace(namespacePath, AF_INET, SOCK_STREAM);
    if (fd < 0) {
        return answer;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, room.c_str(), &where.sin_addr);
    answer.connected = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    if (answer.connected) {
        // The bytes as they came, in the pieces a client's writes would make.
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min<size_t>(1400, bytes.size() - at);
            const ssize_t sent = ::send(fd, bytes.data() + at, n, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            at += static_cast<size_t>(sent);
        }
        const auto end = Clock::now() + std::chrono::seconds(5);
        uint8_t buffer[4096];
        while (Clock::now() < end) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 100) != 1) {
                continue;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                answer.closedByRoom = true;
                break;
            }
            answer.back.insert(answer.back.end(), buffer, buffer + n);
        }
        answer.bytesBack = answer.back.size();
    }
    ::close(fd);
    return answer;
}

TEST(RoomLinkReplay, ARecordedLinkOpensNothingAndSentAgainEntersNothing) {
    const std::string why = CNetNamespaces::Missing();
    if (!why.empty()) {
        GTEST_SKIP() << "skipped: " << why;
    }
    CNetNamespaces net;
    std::string error;
    ASSERT_TRUE(net.Create({"lobby", "room", "players", "stranger"}, &error)) << error;
    CLobbyPlatform platform;
    platform.PlaceLobby({net.Exec("lobby"), net.Address("lobby")});
    platform.PlaceServer(1, {net.Exec("room"), net.Address("room")});
    platform.PlaceHalls({net.Exec("players"), net.Address("players")});
    ASSERT_TRUE(platform.StartLobby(&error)) << error;
    ASSERT_TRUE(platform.StartServer(
        {1, "房间", 1, {{"DecisionMs", "1000"}, {"TurnSeconds", "3"}, {"Verbose", "1"}}}, &error))
        << error;
    const std::string room = net.Address("room");
    const uint16_t port = static_cast<uint16_t>(platform.ServerPort(1));

    CPacketCapture listener;
    ASSERT_TRUE(listener.Start(net.Path("players"), room, port, &error)) << error;
    CLobbyPlatform::Hall& hall = platform.StartHall("victim", {"--room", "1", "--bots"});
    // Whole deals, with the seat files still there to read the keys from.
    std::vector<std::vector<uint8_t>> keys;
    const auto dealsDone = [&] {
        const int32_t user = hall.UserId();
        return user != 0 && Occurrences(hall.BotLog(user), "table: result") >= 2;
    };
    for (const auto end = Clock::now() + std::chrono::seconds(60);
         !dealsDone() && Clock::now() < end && hall.process.IsRunning();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (keys.size() < 5) {
            keys = SeatKeys(hall.dir);
        }
    }
    ASSERT_TRUE(dealsDone()) << hall.Output();
    listener.Stop();
    const int32_t user = hall.UserId();
    ASSERT_EQ(keys.size(), 5u) << "the secrets of the user and his four computer players";

    const auto streams = listener.Streams();
    ASSERT_GE(streams.size(), 5u) << "every player's connection was seen";
    size_t recorded = 0;
    for (const auto& [clientPort, s] : streams) {
        ASSERT_FALSE(s.toServer.empty()) << clientPort;
        ASSERT_FALSE(s.fromServer.empty()) << clientPort;
        recorded += s.toServer.size() + s.fromServer.size();
        EXPECT_EQ(s.toServer[0], 22) << "a TLS handshake, not the game's greeting";
        EXPECT_EQ(MessagesOpened(s.toServer, true, keys), 0) << clientPort;
        EXPECT_EQ(MessagesOpened(s.fromServer, false, keys), 0) << clientPort;
    }
    EXPECT_GT(recorded, 5u * 2000) << "the deals' messages went by";

    // Sent again from the stranger's address: the whole connection (its start and every move
    // after it), and its moves alone (from the middle).
    const int settledBefore = Occurrences(hall.BotLog(user), "table: result");
    for (const auto& [clientPort, s] : streams) {
        const ReplayAnswer whole = Replay(net.Path("stranger"), room, port, s.toServer);
        EXPECT_TRUE(whole.connected) << clientPort;
        EXPECT_TRUE(whole.closedByRoom) << clientPort;
        EXPECT_EQ(MessagesOpened(whole.back, false, keys), 0) << clientPort;
        const std::vector<uint8_t> moves(s.toServer.begin() + s.toServer.size() / 2,
                                         s.toServer.end());
        const ReplayAnswer middle = Replay(net.Path("stranger"), room, port, moves);
        EXPECT_TRUE(middle.closedByRoom) << clientPort;
        EXPECT_EQ(middle.bytesBack, 0u) << clientPort;
    }

    // The seated players noticed nothing: no lost connection, and the deals go on.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Occurrences(hall.BotLog(user), "table: result") <= settledBefore + 1 &&
           Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(Occurrences(hall.BotLog(user), "table: result"), settledBefore + 1);
    EXPECT_TRUE(hall.process.IsRunning());
    const std::string logs = hall.BotLog(user);
    EXPECT_EQ(logs.find("断"), std::string::npos) << logs.substr(0, 3000);
    for (const auto& entry : std::filesystem::directory_iterator(hall.dir + "bots")) {
        const std::string log = kelt::test::TempFolder::Read(entry.path().string());
        EXPECT_EQ(log.find("断"), std::string::npos) << entry.path();
        EXPECT_EQ(Occurrences(log, "user "), 1) << "started once: " << entry.path();
    }
}

}  // namespace
}  // namespace kelt::cluster
