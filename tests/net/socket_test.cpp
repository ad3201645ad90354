/*
 * Runs CNxlSocket over local connections, against a scripted peer or, where the kernel's own
 * behaviour matters, a bare listener or socket pair. A test sets the peer's handler, opens the
 * socket and sends requests from its own or an async thread, while the socket's worker hands
 * notifications to a RecordingTarget guarded by a mutex. A request ends in a reply, a timeout, a
 * close or a refusal, and timedOut is 1 for the middle two and 0 for the others. Tests that expect
 * a single notice wait for it, then sleep and look again.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/nxl_buffer.h"
#include "net/nxl_socket.h"
#include "support/nxl_test_peer.h"

namespace kelt::net {
namespace {

using Clock = std::chrono::steady_clock;
using test::NxlTestPeer;

const std::vector<uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Must match what SetUp gives to socket_, since each end decodes what the other encoded.
NxlCodecSettings PeerCodec() {
    return {kKey, 128, NXL_CIPHER_AES, 0};
}

// The extra header value and the id-dependent fill let a comparison catch a damaged header as well
// as mixed-up data. For id 77 the data starts 77, 78, and byte 179 wraps round to 0.
MessageRecord MakeRecord(int32_t id, size_t dataLength) {
    MessageRecord record;
    record.header.SetRequestId(id);
    record.header.SetInt(8, id * 3);
    record.data.resize(dataLength);
    for (size_t i = 0; i < dataLength; ++i) record.data[i] = static_cast<uint8_t>(i + id);
    return record;
}

MessageOrigin ExpectingReply(bool expect) {
    MessageOrigin origin;
    origin.SetExpectReply(expect ? 1 : 0);
    return origin;
}

long MillisSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Takes ownership of the notifications and notes the thread each was posted from, so tests can
// check both order and origin. The socket posts from another thread than the one that reads the
// lists, hence the lock in every method.
class RecordingTarget : public INxlNotifyTarget {
public:
    void PostNotify(NxlNotificationPtr notification) override {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(notification));
        threads_.push_back(std::this_thread::get_id());
        cv_.notify_all();
    }
    // Returns as soon as the count is reached, so success does not rule out more notifications
    // arriving later.
    bool WaitFor(size_t count, int ms) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return received_.size() >= count; });
    }
    std::vector<int32_t> Ids() {
        std::lock_guard lock(mutex_);
        std::vector<int32_t> ids;
        for (const auto& n : received_) ids.push_back(n->RequestId());
        return ids;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Moving the list out leaves it empty, so a later WaitFor counts from zero again.
    std::vector<NxlNotificationPtr> Take() {
        std::lock_guard lock(mutex_);
        return std::move(received_);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<NxlNotificationPtr> received_;
    std::vector<std::thread::id> threads_;
};

class NetSocket : public testing::Test {
protected:
    NetSocket() : peer_(NxlTestPeer::Options{PeerCodec(), true, true}) {}

    void SetUp() override {
        ASSERT_TRUE(peer_.Start());
        socket_.SetCodec(kKey, 128, NXL_CIPHER_AES, 0);
    }
    // Members are destroyed in reverse order, target_ before socket_. Closing here ends the
    // connection while the target it was opened with still exists.
    void TearDown() override {
        socket_.Close();
        peer_.Stop();
    }
    // Also waits until the peer has seen the connection, because the tests go on to send from the
    // peer's side or to read its greeting.
    bool Open() {
        return socket_.Open("127.0.0.1", peer_.Port(), CNxlSocket::kConnectTimeoutS, &target_,
                            false, reinterpret_cast<const uint8_t*>(kNxlGreetingText),
                            kNxlGreetingLength, 0) &&
               peer_.WaitForConnection(2000);
    }

    NxlTestPeer peer_;
    CNxlSocket socket_;
    RecordingTarget target_;
};

TEST_F(NetSocket, OpenGreetsAndARequestGetsItsReply) {
    peer_.SetHandler(NxlTestPeer::EchoHandler());
    ASSERT_TRUE(Open());
    EXPECT_GT(socket_.GetConnectionId(), 0);
    EXPECT_TRUE(socket_.IsConnected());
    const std::vector<uint8_t> greeting = peer_.Greeting();
    // The greeting is a four-byte length of 21 followed by 21 bytes, the last of them the text's
    // closing zero.
    ASSERT_EQ(greeting.size(), 25u);
    EXPECT_EQ(GetLe32(greeting.data()), 21);
    EXPECT_EQ(greeting.back(), 0);

    // The sizes run from an empty record, through one in a single piece, to 3950 and 12000 bytes,
    // which need several pieces.
    for (size_t length : {size_t{0}, size_t{100}, size_t{3950}, size_t{12000}}) {
        SCOPED_TRACE(length);
        const MessageRecord request = MakeRecord(77, length);
        MessageRecord reply;
        // Starts at a value Request does not report, so a call that leaves it untouched fails the
        // check.
        int32_t timedOut = -1;
        ASSERT_TRUE(
            socket_.Request(ExpectingReply(true), request, &reply, &timedOut, {.timeoutMs = 2000}));
        EXPECT_EQ(timedOut, 0);
        EXPECT_EQ(reply, request);
    }
    const auto received = peer_.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].origin.ExpectReply(), 1);
    // Serials count requests on the connection, not pieces, so the fourth request has serial 4
    // although the larger ones took several frames.
    EXPECT_EQ(received[3].origin.MessageSerial(), 4);
}

TEST_F(NetSocket, AMessageWithoutReplyReturnsOnceSent) {
    ASSERT_TRUE(Open());
    int32_t timedOut = -1;
    // With no reply expected there is nothing to wait for, so a timeout of 0 must not turn the
    // sent message into a failure.
    ASSERT_TRUE(socket_.Request(ExpectingReply(false), MakeRecord(5, 10), nullptr, &timedOut,
                                {.timeoutMs = 0}));
    EXPECT_EQ(timedOut, 0);
    ASSERT_TRUE(peer_.WaitForMessages(1, 2000));
    EXPECT_EQ(peer_.Received()[0].record, MakeRecord(5, 10));
}

TEST_F(NetSocket, ABigRequestWaitsForWriteReadyAndArrivesWhole) {
    // Far more than the socket buffers hold, so sending has to wait for write-ready.
    peer_.SetHandler(NxlTestPeer::EchoHandler());
    ASSERT_TRUE(Open());
    // At no more than 4060 bytes a frame, 6 MiB makes over 1,500 frames in each direction.
    const MessageRecord request = MakeRecord(9, 6 * 1024 * 1024);
    MessageRecord reply;
    int32_t timedOut = -1;
    ASSERT_TRUE(
        socket_.Request(ExpectingReply(true), request, &reply, &timedOut, {.timeoutMs = 20000}));
    EXPECT_EQ(reply, request);
}

TEST_F(NetSocket, ARequestThatGetsNoAnswerTimesOut) {
    ASSERT_TRUE(Open());
    const auto start = Clock::now();
    int32_t timedOut = -1;
    MessageRecord reply;
    // No handler was set, so the peer takes the request and stays silent.
    EXPECT_FALSE(socket_.Request(ExpectingReply(true), MakeRecord(3, 4), &reply, &timedOut,
                                 {.timeoutMs = 300}));
    EXPECT_EQ(timedOut, 1);
    // The lower bound is 10 ms under the timeout to allow for rounding in the clocks.
    EXPECT_GE(MillisSince(start), 290);
    EXPECT_LT(MillisSince(start), 3000);
}

TEST_F(NetSocket, CloseDuringAWaitEndsItAtOnce) {
    ASSERT_TRUE(Open());
    // Lives outside the lambda so the test can read it, which it does after get() has made the
    // other thread's write visible.
    int32_t timedOut = -1;
    auto waiting = std::async(std::launch::async, [&] {
        MessageRecord reply;
        return socket_.Request(ExpectingReply(true), MakeRecord(3, 4), &reply, &timedOut,
                               {.timeoutMs = 20000});
    });
    // Once the peer has the message, the request has been sent and Close meets it waiting for the
    // reply rather than still sending.
    ASSERT_TRUE(peer_.WaitForMessages(1, 2000));
    const auto start = Clock::now();
    EXPECT_TRUE(socket_.Close());
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // A wait cut short by Close is reported like a timeout, whereas a request made on a closed
    // socket gives 0.
    EXPECT_EQ(timedOut, 1);
    EXPECT_LT(MillisSince(start), 1500);
    EXPECT_EQ(socket_.GetConnectionId(), 0);
    EXPECT_EQ(socket_.GetSocket(), -1);
}

TEST_F(NetSocket, RequestsDuringAndAfterCloseFailWithoutTimingOut) {
    peer_.SetHandler(NxlTestPeer::EchoHandler());
    ASSERT_TRUE(Open());
    std::atomic<bool> stop{false};
    // Keeps requests coming so that Close can fall at any stage of one: before sending, in the
    // middle or while waiting.
    auto hammer = std::async(std::launch::async, [&] {
        int failures = 0;
        while (!stop) {
            MessageRecord reply;
            int32_t timedOut = -1;
            if (!socket_.Request(ExpectingReply(true), MakeRecord(1, 64), &reply, &timedOut,
                                 {.timeoutMs = 5000})) {
                ++failures;
            }
        }
        return failures;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    socket_.Close();
    EXPECT_LT(MillisSince(start), 1500);
    // Leaves the loop running on the closed socket for a while, so at least one request is made
    // after the close and counted as a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    EXPECT_GT(hammer.get(), 0);

    const auto after = Clock::now();
    int32_t timedOut = -1;
    EXPECT_FALSE(socket_.Request(ExpectingReply(true), MakeRecord(1, 1), nullptr, &timedOut,
                                 {.timeoutMs = 5000}));
    EXPECT_EQ(timedOut, 0);
    // Far below the 5000 ms timeout: a closed socket must refuse at once instead of waiting.
    EXPECT_LT(MillisSince(after), 100);
}

TEST_F(NetSocket, NotificationsArriveInOrderWithTheConnectionId) {
    ASSERT_TRUE(Open());
    constexpr int kCount = 60;
    for (int i = 0; i < kCount; ++i) {
        // Data sizes grow from 0 to 8850 bytes, so messages of one piece and of several follow
        // each other and a long one must not be overtaken by its neighbours.
        ASSERT_TRUE(peer_.SendMessage(MakeRecord(1000 + i, static_cast<size_t>(i * 150))));
    }
    ASSERT_TRUE(target_.WaitFor(kCount, 5000));
    const auto notifications = target_.Take();
    ASSERT_EQ(notifications.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(notifications[i]->record, MakeRecord(1000 + i, static_cast<size_t>(i * 150)));
        EXPECT_EQ(notifications[i]->origin.ConnectionId(), socket_.GetConnectionId());
        // Unasked messages are numbered from 1 by the peer on a new connection, so the serials
        // also show that none was lost.
        EXPECT_EQ(notifications[i]->origin.MessageSerial(), i + 1);
    }
}

TEST_F(NetSocket, ThePeerClosingGivesOneCloseNotice) {
    ASSERT_TRUE(Open());
    // Read before the peer closes, so that the check on the close notice does not depend on what
    // the socket reports afterwards.
    const int32_t id = socket_.GetConnectionId();
    ASSERT_TRUE(peer_.SendMessage(MakeRecord(50, 3)));
    peer_.CloseConnection();
    ASSERT_TRUE(target_.WaitFor(2, 2000));
    // Leaves time for a second close notice, which would make the count below 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto notifications = target_.Take();
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0]->RequestId(), 50);  // data before the close is still delivered
    EXPECT_EQ(notifications[1]->RequestId(), kNxlNoticeClosed);
    EXPECT_EQ(notifications[1]->origin.ConnectionId(), id);
    EXPECT_EQ(notifications[1]->record.DataLength(), 0);
}

// A waiting request reads the socket for its reply itself; whatever else it reads must still
// reach the target from the worker, in order with what the worker reads, whether the request
// looked for its reply first or slept at once.
TEST_F(NetSocket, NotificationsAroundRepliesReachTheTargetInOrderFromTheWorker) {
    // Surrounds the reply with messages: one short and one in pieces that the waiting request is
    // likely to read itself, and one after the reply that may be left to the worker.
    peer_.SetHandler([](NxlTestPeer& peer, const NxlDelivery& delivery) {
        const int32_t id = delivery.record.RequestId();
        peer.SendMessage(MakeRecord(id * 10 + 1, 30));
        peer.SendMessage(MakeRecord(id * 10 + 2, 9000));  // in pieces
        peer.SendReply(delivery.record, delivery.origin.MessageSerial());
        peer.SendMessage(MakeRecord(id * 10 + 3, 0));  // after the reply: the request may be gone
    });
    ASSERT_TRUE(Open());
    std::vector<int32_t> expected;
    int32_t id = 0;
    // The first round looks for the reply for a while before sleeping, the second sleeps at once.
    // Ids run on from 1 to 40 across both, so the expected list is 11, 12, 13, 21 and so on, 120
    // in all.
    for (const auto spin : {CNxlSocket::kDefaultReplySpin, std::chrono::microseconds(0)}) {
        socket_.SetReplySpin(spin);
        for (int i = 0; i < 20; ++i) {
            ++id;
            SCOPED_TRACE(id);
            const MessageRecord request = MakeRecord(id, 40);
            MessageRecord reply;
            int32_t timedOut = -1;
            ASSERT_TRUE(socket_.Request(ExpectingReply(true), request, &reply, &timedOut,
                                        {.timeoutMs = 5000}));
            EXPECT_EQ(reply, request);
            expected.insert(expected.end(), {id * 10 + 1, id * 10 + 2, id * 10 + 3});
        }
    }
    ASSERT_TRUE(target_.WaitFor(expected.size(), 5000));
    EXPECT_EQ(target_.Ids(), expected);
    // Even a notification that the request read on this thread must be passed to the worker for
    // posting, so the target is not called from inside Request.
    for (const std::thread::id thread : target_.Threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    const auto notifications = target_.Take();
    // Entry 1 is the second message sent for request 1, id 12, whose several pieces were joined
    // while a reply was being awaited.
    EXPECT_EQ(notifications[1]->record, MakeRecord(12, 9000));
}

// One way for the stream to end during a request. A spin of zero makes the request block at once,
// and notice is the id the owner should then see: closed for an orderly end, error for bytes that
// cannot be followed.
struct StreamEnd {
    const char* name;
    bool corrupt;  // else the peer closes
    std::chrono::microseconds spin;
    int32_t notice;
};

const StreamEnd kStreamEnds[] = {
    {"PeerClosesWhileLooking", false, CNxlSocket::kDefaultReplySpin, kNxlNoticeClosed},
    {"PeerClosesWhileBlocked", false, std::chrono::microseconds(0), kNxlNoticeClosed},
    {"CorruptWhileLooking", true, CNxlSocket::kDefaultReplySpin, kNxlNoticeError},
    {"CorruptWhileBlocked", true, std::chrono::microseconds(0), kNxlNoticeError},
};

// The request reads what ends the stream: the worker still gives the one notice, and the
// request waits on until the owner closes, as it would for the worker's notice.
TEST_F(NetSocket, TheStreamEndingDuringAWaitGivesOneNoticeAndCloseEndsTheWait) {
    for (const StreamEnd& c : kStreamEnds) {
        SCOPED_TRACE(c.name);
        peer_.SetHandler([&c](NxlTestPeer& peer, const NxlDelivery&) {
            if (c.corrupt) {
                // Eight zero bytes read as a frame of length 0, which ends the stream.
                const uint8_t zeroLength[8] = {};
                peer.SendRaw(zeroLength, sizeof zeroLength);
            } else {
                peer.CloseConnection();
            }
        });
        // Each case opens the same socket and peer again, after the close at the end of the case
        // before.
        ASSERT_TRUE(Open());
        socket_.SetReplySpin(c.spin);
        int32_t timedOut = -1;
        auto waiting = std::async(std::launch::async, [&] {
            MessageRecord reply;
            return socket_.Request(ExpectingReply(true), MakeRecord(3, 4), &reply, &timedOut,
                                   {.timeoutMs = 20000});
        });
        ASSERT_TRUE(target_.WaitFor(1, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Looked at before Close, while the request is still waiting, so this is the one notice
        // for the ended stream.
        EXPECT_EQ(target_.Ids(), std::vector<int32_t>{c.notice});
        EXPECT_NE(target_.Threads()[0], std::this_thread::get_id());
        socket_.Close();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_FALSE(waiting.get());
        // The request did not end with the stream. It ran on until Close, so it reports 1 like
        // other waits that are cut off.
        EXPECT_EQ(timedOut, 1);
        // Drops this case's notice, since otherwise the next WaitFor(1) would be met by it at
        // once.
        target_.Take();
    }
}

// Holds a function instead of the bytes, so the frames are built when a test runs and not while
// the table is set up.
struct BrokenStream {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};

// Sets the length field apart from the real size. A total of length + 4 supplies the whole frame
// the field announces, so the receiver cannot be left waiting for more bytes.
std::vector<uint8_t> WithLength(int32_t length, size_t total) {
    std::vector<uint8_t> bytes(total, 0);
    PutLe32(bytes.data(), length);
    return bytes;
}

std::vector<uint8_t> FrameOf(int32_t kind, bool corruptCrc) {
    FrameHeader h;
    h.SetKind(kind);
    h.SetMessageSerial(1);
    h.SetPieceIndex(1);
    h.SetLastPiece(1);
    const uint8_t piece[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CNxlBuffer frame;
    BuildFrame(piece, 8, h, true, frame);
    // Done after BuildFrame has stored the checksum. Changing the piece beforehand would just give
    // a sound frame with other contents.
    if (corruptCrc) {
        frame.Data()[frame.Size() - 1] ^= 1;
    }
    return {frame.Data(), frame.Data() + frame.Size()};
}

// The lengths lie just outside what is accepted: 56 is too short and 4057 too long. The last two
// frames are sound in themselves, but 7 is neither a message (1) nor a reply (2), and no request
// is waiting for the reply.
const BrokenStream kBrokenStreams[] = {
    {"LengthZero", [] { return WithLength(0, 8); }},
    {"LengthNegative", [] { return WithLength(-1, 8); }},
    {"LengthTooShort", [] { return WithLength(56, 60); }},
    {"LengthTooLong", [] { return WithLength(4057, 4061); }},
    {"CrcMismatch", [] { return FrameOf(1, true); }},
    {"BadKind", [] { return FrameOf(7, false); }},
    {"UnexpectedReply", [] { return FrameOf(2, false); }},
};

class NetSocketBroken : public NetSocket, public testing::WithParamInterface<BrokenStream> {};

TEST_P(NetSocketBroken, ACorruptStreamGivesOneErrorNotice) {
    ASSERT_TRUE(Open());
    const std::vector<uint8_t> bytes = GetParam().bytes();
    ASSERT_TRUE(peer_.SendRaw(bytes.data(), bytes.size()));
    ASSERT_TRUE(peer_.SendRaw(bytes.data(), bytes.size()));  // after the break: no second notice
    ASSERT_TRUE(target_.WaitFor(1, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The second copy of the bytes, sent after the break, must not raise another notice.
    EXPECT_EQ(target_.Ids(), std::vector<int32_t>{kNxlNoticeError});
}

INSTANTIATE_TEST_SUITE_P(Net, NetSocketBroken, testing::ValuesIn(kBrokenStreams),
                         [](const testing::TestParamInfo<BrokenStream>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(NetSocket, AnUndecodableReplyIsDroppedAndTheRequestTimesOut) {
    peer_.SetHandler([](NxlTestPeer& peer, const NxlDelivery& delivery) {
        FrameHeader h;
        h.SetKind(2);
        // Echoing the request's serial makes the frame pass as the awaited reply, so the failure
        // comes from decoding the junk and not from the frame checks.
        h.SetMessageSerial(delivery.origin.MessageSerial());
        h.SetPieceIndex(1);
        h.SetLastPiece(1);
        const std::vector<uint8_t> junk(48, 0xee);
        CNxlBuffer frame;
        BuildFrame(junk.data(), 48, h, true, frame);
        peer.SendRaw(frame.Data(), frame.Size());
    });
    ASSERT_TRUE(Open());
    int32_t timedOut = -1;
    EXPECT_FALSE(socket_.Request(ExpectingReply(true), MakeRecord(3, 4), nullptr, &timedOut,
                                 {.timeoutMs = 400}));
    EXPECT_EQ(timedOut, 1);
    EXPECT_TRUE(target_.Ids().empty());  // no notice: the connection stays up
    // The same connection is used again, showing that the dropped reply left neither the stream
    // nor the waiting state damaged.
    peer_.SetHandler(NxlTestPeer::EchoHandler());
    MessageRecord reply;
    EXPECT_TRUE(socket_.Request(ExpectingReply(true), MakeRecord(4, 4), &reply, &timedOut,
                                {.timeoutMs = 2000}));
    EXPECT_EQ(reply, MakeRecord(4, 4));
}

TEST_F(NetSocket, ALateReplyIsNotTakenForTheNextRequest) {
    // The first reply comes after its request gave up; the second request must get its own.
    peer_.SetHandler([](NxlTestPeer& peer, const NxlDelivery& delivery) {
        if (delivery.record.RequestId() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        peer.SendReply(delivery.record, delivery.origin.MessageSerial());
    });
    ASSERT_TRUE(Open());
    int32_t timedOut = -1;
    // Gives up after 100 ms while the peer answers after 300, so the second request is already
    // waiting when reply 1 arrives. Its serial is behind the expected one, so it is skipped.
    EXPECT_FALSE(socket_.Request(ExpectingReply(true), MakeRecord(1, 4), nullptr, &timedOut,
                                 {.timeoutMs = 100}));
    EXPECT_EQ(timedOut, 1);
    MessageRecord reply;
    ASSERT_TRUE(socket_.Request(ExpectingReply(true), MakeRecord(2, 4), &reply, &timedOut,
                                {.timeoutMs = 2000}));
    EXPECT_EQ(reply.RequestId(), 2);
    // The late reply must not turn up as a notification either.
    EXPECT_TRUE(target_.Ids().empty());
}

TEST(NetSocketLifecycle, CloseWithoutOpenAndFailedOpensAreHarmless) {
    CNxlSocket socket;
    // Close returns false when there was nothing to close, and may be repeated.
    EXPECT_FALSE(socket.Close());
    EXPECT_FALSE(socket.Close());
    // A port nobody listens on: take one and release it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. Once
    // the descriptor is closed, a connection to that port is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    EXPECT_FALSE(
        socket.Open("127.0.0.1", ntohs(address.sin_port), 2, nullptr, false, nullptr, 0, 0));
    EXPECT_EQ(socket.GetConnectionId(), 0);
    EXPECT_EQ(socket.GetSocket(), -1);
    int32_t timedOut = -1;
    // Without a connection even a message that expects no reply fails, and not as a timeout.
    EXPECT_FALSE(socket.Request(ExpectingReply(false), MakeRecord(1, 1), nullptr, &timedOut,
                                {.timeoutMs = 10}));
    EXPECT_EQ(timedOut, 0);
}

TEST(NetSocketLifecycle, EachOpenGetsANewConnectionIdAndManyLiveSideBySide) {
    NxlTestPeer::Options options{PeerCodec(), true, true};
    std::vector<std::unique_ptr<NxlTestPeer>> peers;
    std::vector<std::unique_ptr<CNxlSocket>> sockets;
    std::vector<int32_t> ids;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(std::make_unique<NxlTestPeer>(options));
        ASSERT_TRUE(peers.back()->Start());
        peers.back()->SetHandler(NxlTestPeer::EchoHandler());
        sockets.push_back(std::make_unique<CNxlSocket>(PeerCodec()));
        ASSERT_TRUE(sockets.back()->Open("127.0.0.1", peers.back()->Port(), 2, nullptr, false,
                                         reinterpret_cast<const uint8_t*>(kNxlGreetingText),
                                         kNxlGreetingLength, 0));
        ids.push_back(sockets.back()->GetConnectionId());
        if (i > 0) {
            // Ids rise across separate socket objects, so an id names one connection among all of
            // these and not merely one within its own object.
            EXPECT_GT(ids[i], ids[i - 1]);
        }
    }
    // Runs after all eight are open, so a reply that went to the wrong connection would show as
    // another id or leave a request without an answer.
    for (int i = 0; i < 8; ++i) {
        MessageRecord reply;
        int32_t timedOut = -1;
        ASSERT_TRUE(sockets[i]->Request(ExpectingReply(true), MakeRecord(i, 20), &reply, &timedOut,
                                        {.timeoutMs = 2000}));
        EXPECT_EQ(reply, MakeRecord(i, 20));
    }
    // Reopening the same object gives a fresh id.
    const int32_t old = sockets[0]->GetConnectionId();
    sockets[0]->Close();
    ASSERT_TRUE(sockets[0]->Open("127.0.0.1", peers[0]->Port(), 2, nullptr, false,
                                 reinterpret_cast<const uint8_t*>(kNxlGreetingText),
                                 kNxlGreetingLength, 0));
    EXPECT_GT(sockets[0]->GetConnectionId(), old);
}

// IsConnected answers from the connection's own state: it must follow the socket through a
// peer's reset and the owner's close as the kernel sees them.
TEST(NetSocketLifecycle, IsConnectedFollowsAResetAndAClose) {
    // A plain listener stands in for the test peer here because the test needs to set socket
    // options on the accepted end.
    platform::CUniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(listen(listener.Get(), 1), 0);

    CNxlSocket socket;
    RecordingTarget target;
    EXPECT_FALSE(socket.IsConnected());
    // Succeeds before accept is called, because the kernel completes the connection on its own and
    // holds it in the listen queue.
    ASSERT_TRUE(socket.Open("127.0.0.1", ntohs(address.sin_port), 2, &target, false,
                            reinterpret_cast<const uint8_t*>(kNxlGreetingText), kNxlGreetingLength,
                            0));
    EXPECT_TRUE(socket.IsConnected());
    {
        platform::CUniqueFd accepted(accept(listener.Get(), nullptr, nullptr));
        ASSERT_TRUE(accepted);
        // Lingering switched on with zero seconds makes close send a reset instead of an orderly
        // end. The descriptor is closed when accepted leaves this block.
        const linger reset{1, 0};  // close with a reset
        ASSERT_EQ(setsockopt(accepted.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    }
    ASSERT_TRUE(target.WaitFor(1, 2000));
    // A reset counts as an error, unlike the closed notice that an orderly end gives.
    EXPECT_EQ(target.Take().front()->RequestId(), kNxlNoticeError);
    EXPECT_FALSE(socket.IsConnected());
    int32_t timedOut = -1;
    // The owner has not called Close yet, but the connection is known to be dead, so the request
    // fails without using its 5000 ms.
    EXPECT_FALSE(socket.Request(ExpectingReply(true), MakeRecord(1, 1), nullptr, &timedOut,
                                {.timeoutMs = 5000}));
    EXPECT_EQ(timedOut, 0);

    // Opens again with no Close in between: a dead connection does not stand in the way of a new
    // one. This one stays in the listen queue and still counts as connected.
    ASSERT_TRUE(socket.Open("127.0.0.1", ntohs(address.sin_port), 2, &target, false,
                            reinterpret_cast<const uint8_t*>(kNxlGreetingText), kNxlGreetingLength,
                            0));
    EXPECT_TRUE(socket.IsConnected());
    socket.Close();
    EXPECT_FALSE(socket.IsConnected());
}

TEST(NetSocketLifecycle, OpenOnAConnectedSocketCanWaitForThePeersGreeting) {
    struct Case {
        bool peerGreets;
        bool opened;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.peerGreets);
        int fds[2];
        // A socket pair is connected from the start, so the test can put the greeting in place
        // before the socket looks for it.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        if (c.peerGreets) {
            CNxlBuffer greeting;
            // The length of 3 takes in the closing zero of "hi".
            BuildGreeting(reinterpret_cast<const uint8_t*>("hi"), 3, greeting);
            ASSERT_EQ(write(fds[1], greeting.Data(), greeting.Size()),
                      static_cast<ssize_t>(greeting.Size()));
        }
        CNxlSocket socket;
        const auto start = Clock::now();
        EXPECT_EQ(socket.OpenOnSocket(platform::CUniqueFd(fds[0]), nullptr, true, nullptr, 0, 300,
                                      "", 0, 0),
                  c.opened);
        if (!c.opened) {
            // With no greeting the open must use up its 300 ms wait before it fails. The bound
            // again leaves 10 ms for rounding.
            EXPECT_GE(MillisSince(start), 290);
        }
        socket.Close();  // owns fds[0] from here on
        close(fds[1]);
    }
}

}  // namespace
}  // namespace kelt::net
