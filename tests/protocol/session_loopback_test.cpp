#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "protocol/card_game_connection.h"
#include "protocol/codes.h"
#include "protocol/hall_delivery.h"
#include "protocol/records/notifications.h"
#include "protocol/records/replies.h"
#include "protocol/records/requests.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/table_session.h"
#include "recording_panes.h"
#include "support/nxl_test_peer.h"

namespace kelt::protocol {
namespace {

using test::RecordingPanes;

// The peer's codec options and connection.SetupCodec both take this key. Its 16 bytes match the
// 128 bits set in options.codec.keyBits.
const std::vector<std::uint8_t> kSharedKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                              0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Stands in for the communication thread: the connection's worker posts here, the test's
// "UI thread" takes the notifications in order.
class NotificationQueue : public net::INxlNotifyTarget {
public:
    void PostNotify(net::NxlNotificationPtr n) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(n));
        cv_.notify_all();
    }
    // Returns the oldest notification, or null once timeoutMs has passed with nothing queued. The
    // predicate is tested before sleeping, so a notification posted before the call is not missed.
    net::NxlNotificationPtr Take(int timeoutMs) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !queue_.empty(); })) {
            return nullptr;
        }
        net::NxlNotificationPtr n = std::move(queue_.front());
        queue_.pop_front();
        return n;
    }

private:
    // Guards queue_, which the posting thread and the test's thread both touch.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<net::NxlNotificationPtr> queue_;
};

net::MessageRecord Record(std::int32_t id, Bytes data) {
    net::MessageRecord r;
    r.header.SetRequestId(id);
    r.data = std::move(data);
    return r;
}

// A scripted server: answers the version check and the enter request, then tells the table
// that a player sat down, says something and deals.
void ScriptedServer(kelt::test::NxlTestPeer& peer, const net::NxlDelivery& d) {
    // Echoed in each reply so that it can be paired with the request waiting for it; the messages
    // pushed with SendMessage are given no serial.
    const std::int32_t serial = d.origin.MessageSerial();
    switch (d.record.RequestId()) {
        case GR_CHECK_VERSION:
            peer.SendReply(Record(GE_OK, VersionReply{4, 1}.Encode()), serial);
            break;
        // The reply goes first, then three messages in the order the test takes them. Dave has to
        // be entered before the chat and the game start, because both of their texts show his
        // name.
        case GR_ENTER_GAME: {
            peer.SendReply(Record(GE_ENTER_OK, {}), serial);
            NetPlayerInfo entry;
            entry.SetUserId(1004);
            entry.SetUserName("dave");
            entry.SetChairNo(3);
            entry.SetTableNo(5);
            peer.SendMessage(
                Record(GN_PLAYER_ENTERED, Bytes(entry.Bytes().begin(), entry.Bytes().end())));
            ChatRecord chat;
            chat.seat = {1004, 3, 5, 3};
            chat.text = "hi";
            peer.SendMessage(Record(GR_CHAT, chat.Encode()));
            GameStartNote start;
            // Game number 1, base points 10 and banker's chair 3, which the chat line shows as
            // 第1局, 10 and dave.
            start.values[0] = 1;
            start.values[2] = 10;
            start.values[22] = 3;
            peer.SendMessage(Record(GN_GAME_START, start.Encode()));
            break;
        }
        case GR_PASS:
            peer.SendReply(Record(GE_OK, TurnReply{0, 1}.Encode()), serial);
            break;
        // GR_PULSE ends here: it gets no answer, and the peer still lists it in Received().
        default:
            break;
    }
}

TEST(SessionLoopback, EntersPlaysNotificationsThroughAndLosesTheConnection) {
    kelt::test::NxlTestPeer::Options options;
    options.codec.key = kSharedKey;
    options.codec.keyBits = 128;
    options.codec.cipherFlags = net::NXL_CIPHER_AES;
    kelt::test::NxlTestPeer peer(options);
    peer.SetHandler(ScriptedServer);
    ASSERT_TRUE(peer.Start());

    ClientIdentity identity;
    identity.gameId = 7;
    identity.roomId = 3;
    identity.userId = 1001;
    identity.tableNo = 5;
    identity.chairNo = 2;
    identity.machineId = "00aa11bb22cc";
    CRoster roster;
    CRoundStatus round;
    SessionResult result;
    CCardGameConnection connection(identity, roster, round, result);
    NotificationQueue queue;
    RecordingPanes panes;
    SessionPanes p;
    p.chat = &panes;
    p.table = &panes;
    p.players = &panes;
    p.advert = &panes;
    p.boxes = &panes;
    p.wait = &panes;
    p.app = &panes;
    SessionContext context{identity, roster, round, result, connection, p};
    const Bytes hallKey(16, 7);
    CTableSession session(context, hallKey);

    // The hall delivers the roster first; it makes the session ask to enter.
    {
        // The plain data is the room record, the table record, then as many players as the table's
        // count says, here one.
        RoomInfo room;
        TableInfo table;
        table.SetTableNo(5);
        table.SetPlayerCount(1);
        PlayerInfo me;
        me.SetUserId(1001);
        me.SetUserName("me");
        me.SetChairNo(2);
        me.SetTableNo(5);
        Bytes plain(room.Bytes().begin(), room.Bytes().end());
        plain.insert(plain.end(), table.Bytes().begin(), table.Bytes().end());
        plain.insert(plain.end(), me.Bytes().begin(), me.Bytes().end());
        Bytes sealed;
        ASSERT_TRUE(EncipherHallData(hallKey, plain, sealed));
        session.OnHallDelivery(kHallRoster, sealed);
        ASSERT_TRUE(panes.Has("app.postEnter"));
    }

    ASSERT_TRUE(connection.SetupCodec(kSharedKey));
    connection.SetNotifyTarget(&queue);
    // Starts true so that the check below shows Connect itself cleared it.
    bool proxyFailed = true;
    ASSERT_TRUE(connection.Connect("127.0.0.1", peer.Port(), proxyFailed));
    EXPECT_FALSE(proxyFailed);
    const CGameConnection::VersionCheck version = connection.CheckVersion();
    ASSERT_TRUE(version.matches) << version.text;

    session.OnEnterTable();
    ASSERT_TRUE(panes.Has("app.pulseTimer 60"));
    for (int i = 0; i < 3; ++i) {
        net::NxlNotificationPtr n = queue.Take(5000);
        ASSERT_NE(n, nullptr) << "notification " << i;
        session.OnNotify(*n);
    }
    EXPECT_EQ(roster.GetChairUser(3), 1004);
    // Searched for rather than read from the back, since the game start's line follows it.
    EXPECT_NE(std::find(panes.chat.begin(), panes.chat.end(), " dave说: <c=8421440>hi\r\n"),
              panes.chat.end());
    EXPECT_EQ(panes.chat.back(), "【第1局】基础分<c=255>10<>分\r\n 庄家：<c=255>dave<>\r\n");
    EXPECT_TRUE(panes.Has("table.deal"));

    std::int32_t next = -1, flag = -1;
    ASSERT_TRUE(connection.Pass(next, flag));
    EXPECT_EQ(next, 0);
    EXPECT_EQ(flag, 1);
    session.OnPulseTimer();
    // A pulse has no reply to wait on, so the test waits until the peer has counted four messages
    // before it reads the list.
    ASSERT_TRUE(peer.WaitForMessages(4, 5000));  // version, enter, pass, pulse
    const auto received = peer.Received();
    EXPECT_EQ(received[1].record.RequestId(), GR_ENTER_GAME);
    EXPECT_EQ(received[1].record.data.size(), 108u);
    EXPECT_EQ(received[3].record.RequestId(), GR_PULSE);

    // Set before the loss is handled: a running game gives the text about returning, wasPlaying 1
    // and report type 5.
    panes.gameRunning = true;
    peer.CloseConnection();
    net::NxlNotificationPtr lost = queue.Take(5000);
    ASSERT_NE(lost, nullptr);
    session.OnNotify(*lost);
    ASSERT_FALSE(panes.boxes.empty());
    EXPECT_EQ(panes.boxes.back().text, "断线了！请尽快重入房间续玩。\r\n\r\n您的位置【_】。");
    EXPECT_TRUE(panes.Has("table.reset"));
    EXPECT_EQ(result.wasPlaying, 1);

    // From now on every request fails as not connected, and leaving still reports.
    const RequestResult pulse = connection.SendRequest(GR_PULSE, {}, false);
    EXPECT_FALSE(pulse);
    EXPECT_EQ(pulse.code, GE_NOT_CONNECTED);
    session.LeaveNow();
    ASSERT_EQ(panes.exitReports.size(), 1u);
    EXPECT_EQ(panes.exitReports[0].Type(), 5);
    peer.Stop();
}

}  // namespace
}  // namespace kelt::protocol
