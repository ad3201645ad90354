#include "net/peer_entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/nxl_codec.h"

namespace kelt::net {
namespace {

const std::vector<uint8_t> kKey(16, 0x42);

// The fill depends on position and id, so pieces joined in the wrong order or taken from another
// message show up in a comparison. For id 100 the data starts 100, 101, 102.
MessageRecord MakeRecord(int32_t id, size_t dataLength) {
    MessageRecord record;
    record.header.SetRequestId(id);
    record.data.resize(dataLength);
    for (size_t i = 0; i < dataLength; ++i) record.data[i] = static_cast<uint8_t>(i ^ id);
    return record;
}

// One side builds frames, the other (the entry under test) receives them.
class NetPeerEntry : public testing::Test {
protected:
    NetPeerEntry() : codec_(kKey, 128, NXL_CIPHER_AES, 0) { receiver_.SetOriginIds(9, 77); }

    // A raw frame with the given header fields and an arbitrary piece.
    static CNxlBuffer Frame(int32_t kind, int32_t serial, int32_t index, bool last,
                            std::vector<uint8_t> piece = {1, 2, 3}) {
        FrameHeader h;
        h.SetKind(kind);
        h.SetPieceSerial(1);
        h.SetMessageSerial(serial);
        h.SetPieceIndex(index);
        h.SetLastPiece(last ? 1 : 0);
        CNxlBuffer out;
        BuildFrame(piece.data(), static_cast<int32_t>(piece.size()), h, true, out);
        return out;
    }

    bool Feed(const CNxlBuffer& bytes) {
        return receiver_.Receive(bytes.Data(), bytes.Size(), codec_, delivered_);
    }

    CNxlCodec codec_;
    PeerEntry sender_;
    PeerEntry receiver_;
    CNxlDeliveries delivered_;
};

TEST_F(NetPeerEntry, AStreamSplitAtEveryByteAssemblesTheSameMessages) {
    // One message that needs two pieces, then a small one that expects a reply.
    const MessageRecord big = MakeRecord(100, 3950);
    const MessageRecord small = MakeRecord(101, 5);
    CNxlBuffer stream;
    ASSERT_TRUE(sender_.BuildMessageFrames(big, codec_, false, true, stream));
    ASSERT_TRUE(sender_.BuildMessageFrames(small, codec_, true, true, stream));
    ASSERT_GT(stream.Size(), 4060u + 60u);

    for (size_t split = 0; split <= stream.Size(); ++split) {
        PeerEntry receiver;
        CNxlDeliveries out;
        ASSERT_TRUE(receiver.Receive(stream.Data(), split, codec_, out)) << split;
        ASSERT_TRUE(receiver.Receive(stream.Data() + split, stream.Size() - split, codec_, out))
            << split;
        ASSERT_EQ(out.size(), 2u) << split;
        EXPECT_EQ(out[0].record, big);
        EXPECT_EQ(out[1].record, small);
        EXPECT_EQ(receiver.BufferedBytes(), 0u);
    }
}

TEST_F(NetPeerEntry, DeliveriesCarryTheOrigin) {
    CNxlBuffer stream;
    int32_t serial = 0;
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(5, 1), codec_, false, true, stream));
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(6, 1), codec_, true, true, stream, &serial));
    // Message serials count up from 1 in the sending entry, so the second message gets 2, whether
    // or not a reply is expected.
    EXPECT_EQ(serial, 2);
    // Fed byte by byte.
    for (size_t i = 0; i < stream.Size(); ++i) {
        ASSERT_TRUE(receiver_.Receive(stream.Data() + i, 1, codec_, delivered_));
    }
    ASSERT_EQ(delivered_.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(delivered_[i].isReply);
        // The 9 and 77 come from SetOriginIds on the receiver. The serial and the reply flag come
        // from the sender's frames, the flag being 0 for the first message and 1 for the second.
        EXPECT_EQ(delivered_[i].origin.Socket(), 9);
        EXPECT_EQ(delivered_[i].origin.MessageSerial(), i + 1);
        EXPECT_EQ(delivered_[i].origin.ExpectReply(), i);
        EXPECT_EQ(delivered_[i].origin.ConnectionId(), 77);
    }
}

TEST_F(NetPeerEntry, BytesGivenAsConstStayAsTheyWere) {
    // The same stream through both entries: the read buffer the receiver may write into (CRC
    // checked in place), and bytes it must leave alone (checked on a copy).
    CNxlBuffer stream;
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(1, 200), codec_, false, true, stream));
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(2, 9000), codec_, false, true, stream));
    const std::vector<uint8_t> sent(stream.Data(), stream.Data() + stream.Size());
    const uint8_t* constBytes = stream.Data();
    ASSERT_TRUE(receiver_.Receive(constBytes, stream.Size(), codec_, delivered_));
    EXPECT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size()), sent);
    PeerEntry inPlace;
    CNxlDeliveries out;
    ASSERT_TRUE(inPlace.Receive(stream.Data(), stream.Size(), codec_, out));
    ASSERT_EQ(delivered_.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].record, delivered_[i].record);
    }
    EXPECT_EQ(out[1].record, MakeRecord(2, 9000));
}

TEST_F(NetPeerEntry, MessagesAndRepliesDrawSerialsInSequence) {
    // A one-frame message, a reply, then a message of three frames: message serials count
    // messages only, piece serials count every frame.
    CNxlBuffer stream;
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(1, 10), codec_, false, true, stream));
    ASSERT_TRUE(sender_.BuildReplyFrames(MakeRecord(2, 10), codec_, 7, true, stream));
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(3, 9000), codec_, false, true, stream));
    struct Expected {
        int32_t kind, messageSerial, pieceSerial, index, last;
    };
    const Expected expected[] = {
        {1, 1, 1, 1, 1}, {2, 7, 2, 1, 1}, {1, 2, 3, 1, 0}, {1, 2, 4, 2, 0}, {1, 2, 5, 3, 1}};
    size_t offset = 0;
    for (const Expected& e : expected) {
        ASSERT_LT(offset + 4, stream.Size());
        const FrameHeader h(stream.Data() + offset + 4);
        EXPECT_EQ(h.Kind(), e.kind);
        EXPECT_EQ(h.MessageSerial(), e.messageSerial);
        EXPECT_EQ(h.PieceSerial(), e.pieceSerial);
        EXPECT_EQ(h.PieceIndex(), e.index);
        EXPECT_EQ(h.LastPiece(), e.last);
        offset += 4 + static_cast<size_t>(GetLe32(stream.Data() + offset));
    }
    EXPECT_EQ(offset, stream.Size());
}

TEST_F(NetPeerEntry, KeptDeliveriesHoldOnlyTheNextMessagesBytes) {
    // The storage of a large record serves a smaller one after clear(): nothing of the
    // earlier message may show through.
    const MessageRecord sizes[] = {MakeRecord(1, 9000), MakeRecord(2, 3), MakeRecord(3, 0),
                                   MakeRecord(4, 200)};
    for (const MessageRecord& record : sizes) {
        delivered_.clear();
        CNxlBuffer stream;
        ASSERT_TRUE(sender_.BuildMessageFrames(record, codec_, false, true, stream));
        ASSERT_TRUE(Feed(stream));
        ASSERT_EQ(delivered_.size(), 1u);
        EXPECT_EQ(delivered_[0].record, record);
    }
}

TEST_F(NetPeerEntry, CorruptFramesBreakTheStream) {
    struct Case {
        const char* name;
        CNxlBuffer bytes;
    };
    CNxlBuffer zeroLength;
    zeroLength.Resize(8);
    CNxlBuffer negativeLength;
    negativeLength.Resize(8);
    PutLe32(negativeLength.Data(), -5);
    CNxlBuffer crcMismatch = Frame(1, 1, 1, true);
    crcMismatch.Data()[crcMismatch.Size() - 1] ^= 0x80;
    CNxlBuffer tooLong;
    tooLong.Resize(4061);
    PutLe32(tooLong.Data(), 4057);
    const Case cases[] = {
        {"LengthZero", zeroLength},
        {"LengthNegative", negativeLength},
        {"CrcMismatch", crcMismatch},
        {"FrameTooLong", tooLong},
        {"KindZero", Frame(0, 1, 1, true)},
        {"KindThree", Frame(3, 1, 1, true)},
        {"SerialZero", Frame(1, 0, 1, true)},
        {"IndexZero", Frame(1, 1, 0, true)},
        {"ReplyNobodyAskedFor", Frame(2, 1, 1, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerEntry receiver;
        CNxlDeliveries out;
        EXPECT_FALSE(receiver.Receive(c.bytes.Data(), c.bytes.Size(), codec_, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(NetPeerEntry, OutOfOrderMessagePiecesAreIgnoredOrAbandoned) {
    CNxlBuffer stream;
    stream.Append(Frame(1, 1, 2, true));   // nothing in assembly: ignored
    stream.Append(Frame(1, 2, 1, false));  // starts message 2
    stream.Append(Frame(1, 2, 3, true));   // gap: message 2 abandoned
    stream.Append(Frame(1, 2, 2, true));   // nothing in assembly any more: ignored
    // Disorder among message pieces costs that message but not the connection, so Receive still
    // returns true. Reply pieces are held to stricter rules, as NetPeerEntryReply shows.
    ASSERT_TRUE(Feed(stream));
    EXPECT_TRUE(delivered_.empty());
    // The machine is idle again: the next whole message arrives.
    CNxlBuffer next;
    // This is the first message sender_ builds, so it carries serial 1 although serial 2 was seen
    // before: the receiver does not require message serials to rise.
    ASSERT_TRUE(sender_.BuildMessageFrames(MakeRecord(8, 9000), codec_, false, true, next));
    ASSERT_TRUE(Feed(next));
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].record, MakeRecord(8, 9000));
}

TEST_F(NetPeerEntry, UndecodableMessagesAreDroppedQuietly) {
    // Well-formed frames whose piece is not an encoded message.
    ASSERT_TRUE(Feed(Frame(1, 1, 1, true, std::vector<uint8_t>(40, 0x33))));
    EXPECT_TRUE(delivered_.empty());
}

struct ReplyCase {
    const char* name;
    int32_t serialDelta;  // against the expected serial
    int32_t index;        // of the second piece (the first, index 1, was taken)
    bool streamOk;
    bool stillExpecting;
};

class NetPeerEntryReply : public NetPeerEntry, public testing::WithParamInterface<ReplyCase> {};

TEST_P(NetPeerEntryReply, ChecksSerialAndIndex) {
    const ReplyCase& c = GetParam();
    receiver_.SetExpectedReply(5);
    // Taking piece 1 without the last-piece mark leaves the receiver waiting for piece 2 of reply
    // 5, the state from which the parameter cases start.
    ASSERT_TRUE(Feed(Frame(2, 5, 1, false)));
    EXPECT_EQ(Feed(Frame(2, 5 + c.serialDelta, c.index, false)), c.streamOk);
    int32_t serial = 0, index = 0;
    receiver_.GetExpectedReply(serial, index);
    // A serial of 0 means that no reply is expected. A piece from the future clears the
    // expectation as it breaks the stream.
    EXPECT_EQ(serial, c.stillExpecting ? 5 : 0);
    EXPECT_TRUE(delivered_.empty());
}

// A serial or index behind the expected one is a leftover or a repeat and is skipped. One ahead
// means something was lost: with reply 5 at piece 2, serial 6 or index 3 ends the stream.
INSTANTIATE_TEST_SUITE_P(Net, NetPeerEntryReply,
                         testing::Values(ReplyCase{"StaleSerial", -1, 2, true, true},
                                         ReplyCase{"SerialAhead", 1, 2, false, false},
                                         ReplyCase{"DuplicateIndex", 0, 1, true, true},
                                         ReplyCase{"IndexAhead", 0, 3, false, false},
                                         ReplyCase{"NextIndex", 0, 2, true, true}),
                         [](const testing::TestParamInfo<ReplyCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(NetPeerEntry, AReplyCompletesAndEndsTheExpectation) {
    int32_t serial = 0;
    CNxlBuffer request;
    ASSERT_TRUE(
        receiver_.BuildMessageFrames(MakeRecord(1, 10), codec_, true, true, request, &serial));
    int32_t expected = 0, index = 0;
    receiver_.GetExpectedReply(expected, index);
    EXPECT_EQ(expected, serial);

    // The other side takes the request in and answers it.
    CNxlDeliveries atPeer;
    ASSERT_TRUE(sender_.Receive(request.Data(), request.Size(), codec_, atPeer));
    ASSERT_EQ(atPeer.size(), 1u);
    ASSERT_EQ(atPeer[0].origin.ExpectReply(), 1);
    const MessageRecord answer = MakeRecord(2, 8100);  // three pieces
    CNxlBuffer reply;
    ASSERT_TRUE(
        sender_.BuildReplyFrames(answer, codec_, atPeer[0].origin.MessageSerial(), true, reply));
    ASSERT_TRUE(Feed(reply));
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_TRUE(delivered_[0].isReply);
    EXPECT_EQ(delivered_[0].origin.MessageSerial(), serial);
    EXPECT_EQ(delivered_[0].record, answer);
    receiver_.GetExpectedReply(expected, index);
    EXPECT_EQ(expected, 0);
    // The same reply again is no longer expected.
    EXPECT_FALSE(Feed(reply));
}

}  // namespace
}  // namespace kelt::net
