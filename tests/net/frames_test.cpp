/*
 * Checks how an encoded message becomes frames and how a receiver accepts them. Splitting cuts the
 * message into length-prefixed pieces of limited size, and joining reverses that; framing puts a
 * 60-byte overhead before a piece, made of a 4-byte length and a 56-byte header, with an optional
 * CRC over the whole frame. The expected bytes are written out by hand or computed with zlib, so
 * builders and checkers are not merely tested against each other. The length field does not count
 * itself, which is why offsets here differ by 4 depending on whether they start at the frame or at
 * its header.
 */
#include "net/frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "net/nxl_buffer.h"
#include "net/nxl_log.h"
#include "tests_net_util.h"

namespace kelt::net {
namespace {

// The size of an encoded message and the piece lengths it must be cut into, in order, with a
// maximum of 4000.
struct SplitCase {
    size_t size;
    std::vector<int32_t> pieces;
};

class NetSplitPieces : public testing::TestWithParam<SplitCase> {};

TEST_P(NetSplitPieces, CutsAtTheMaximumAndJoinsBack) {
    const SplitCase& c = GetParam();
    std::vector<uint8_t> encoded(c.size);
    // The pattern repeats every 256 bytes, and 4000 is not a multiple of 256, so two full pieces
    // joined in the wrong order would not compare equal.
    for (size_t i = 0; i < encoded.size(); ++i) encoded[i] = static_cast<uint8_t>(i * 31);
    CNxlBuffer list;
    // Stops on a wrong count, because the loop below walks the list by the expected lengths and
    // could read past its end.
    ASSERT_EQ(SplitPieces(encoded.data(), encoded.size(), list, 4000),
              static_cast<int>(c.pieces.size()));
    size_t offset = 0;
    for (int32_t n : c.pieces) {
        ASSERT_EQ(GetLe32(list.Data() + offset), n);
        // An entry is a 4-byte little-endian length and then its bytes. For 4001 the offset goes
        // 0, 4004, 4009, which must be the size of the list.
        offset += 4 + static_cast<size_t>(n);
    }
    EXPECT_EQ(offset, list.Size());
    CNxlBuffer joined;
    EXPECT_EQ(JoinPieces(list.Data(), list.Size(), joined, 4000),
              static_cast<int>(c.pieces.size()));
    EXPECT_EQ(std::vector<uint8_t>(joined.Data(), joined.Data() + joined.Size()), encoded);
}

INSTANTIATE_TEST_SUITE_P(Net, NetSplitPieces,
                         testing::Values(SplitCase{1, {1}}, SplitCase{4000, {4000}},
                                         SplitCase{4001, {4000, 1}}, SplitCase{8000, {4000, 4000}},
                                         SplitCase{9999, {4000, 4000, 1999}}));

class NetJoinPieces : public LogToTempDir {};

// A length prefix followed by that many bytes of filler.
void AppendEntry(CNxlBuffer& list, int32_t length, size_t bytes) {
    uint8_t prefix[4];
    PutLe32(prefix, length);
    list.Append(prefix, 4);
    // Grows by the bytes really present, whatever the prefix claims, so a case can announce 20 and
    // supply 5. The filler's values are not checked.
    list.Resize(list.Size() + bytes);
}

TEST_F(NetJoinPieces, FailuresAreLoggedWithTheLength) {
    struct Case {
        const char* line;
        void (*build)(CNxlBuffer& list);
    };
    // Each case breaks one rule: 4001 is present in full but over the maximum, -1 is negative, and
    // 20 is within the maximum but longer than what is left.
    const Case cases[] = {
        {"packet length error! len = 4001", [](CNxlBuffer& l) { AppendEntry(l, 4001, 4001); }},
        {"packet decompose error! len = -1",
         [](CNxlBuffer& l) {
             // A good entry first shows that a later failure makes the whole result 0, not the
             // number of pieces joined so far.
             AppendEntry(l, 10, 10);
             // The one byte after the prefix matters: a remainder of just four bytes is ignored,
             // as the next test shows, and the -1 would go unread.
             AppendEntry(l, -1, 1);
         }},
        {"packet decompose error! len = 20", [](CNxlBuffer& l) { AppendEntry(l, 20, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CNxlBuffer list;
        c.build(list);
        CNxlBuffer out;
        EXPECT_EQ(JoinPieces(list.Data(), list.Size(), out, 4000), 0);
        EXPECT_NE(LastLogLine().find(c.line), std::string::npos) << LastLogLine();
    }
}

TEST_F(NetJoinPieces, IgnoresAShortTailAndFailsOnNothing) {
    // A piece of 3 bytes, then four bytes that would be a huge length if they were read. They are
    // skipped and the join still counts one piece.
    const uint8_t justLengths[] = {3, 0, 0, 0, 'a', 'b', 'c', 9, 9, 9, 9};
    CNxlBuffer out;
    EXPECT_EQ(JoinPieces(justLengths, sizeof justLengths, out, 4000), 1);
    EXPECT_EQ(out.Size(), 3u);
    // The same four-byte remainder with no piece before it joins nothing, and the result is 0, the
    // same as for a failure.
    EXPECT_EQ(JoinPieces(justLengths, 4, out, 4000), 0);
}

// The same frame through both builders: from a FrameHeader, and written in place from the
// message's options (the path every sent message takes).
std::vector<uint8_t> FrameBytes(const std::vector<uint8_t>& piece, bool withCrc,
                                bool inPlace = false) {
    if (inPlace) {
        FrameOptions options;
        options.messageSerial = 3;
        options.expectReply = true;
        options.withCrc = withCrc;
        CNxlBuffer out;
        // Room for the whole frame is taken at once and the piece copied behind the overhead
        // first; FinishPieceFrame then fills in the front. The piece has to be in place by then,
        // since the CRC covers it.
        uint8_t* frame = out.AppendForOverwrite(kFrameOverhead + piece.size());
        std::copy(piece.begin(), piece.end(), frame + kFrameOverhead);
        FinishPieceFrame(frame, static_cast<int32_t>(piece.size()), options,
                         PiecePlace{7, 1, true});
        return {out.Data(), out.Data() + out.Size()};
    }
    // These values must match the options and PiecePlace above: piece serial 7, message serial 3,
    // index 1, last piece, reply expected. The kind is set only here; the in-place path writes it
    // by itself.
    FrameHeader header;
    header.SetKind(1);
    header.SetPieceSerial(7);
    header.SetMessageSerial(3);
    header.SetPieceIndex(1);
    header.SetLastPiece(1);
    header.SetExpectReply(1);
    CNxlBuffer out;
    BuildFrame(piece.data(), static_cast<int32_t>(piece.size()), header, withCrc, out);
    return {out.Data(), out.Data() + out.Size()};
}

TEST(NetFrame, LayoutIsByteExact) {
    const std::vector<uint8_t> piece = {0xde, 0xad, 0xbe};
    std::vector<uint8_t> expected(60 + 3, 0);
    // Pairs of offset from the start of the frame and value. The length at 0 is 59, the 56-byte
    // header plus 3 piece bytes, and the piece length is repeated at 56. Bytes not listed must be
    // zero.
    const int32_t fields[][2] = {{0, 59}, {4, 1},  {8, 7},  {28, 3},
                                 {32, 1}, {36, 1}, {44, 1}, {56, 3}};
    for (const auto& f : fields) PutLe32(expected.data() + f[0], f[1]);
    std::copy(piece.begin(), piece.end(), expected.begin() + 60);
    EXPECT_EQ(FrameBytes(piece, false), expected);
    EXPECT_EQ(FrameBytes(piece, false, true), expected);

    // Taken while the flag at 12 and the CRC at 16 are still zero, as the format requires; writing
    // either field first would give another sum.
    const auto crc = static_cast<int32_t>(crc32(0, expected.data(), expected.size()));
    PutLe32(expected.data() + 12, 1);
    PutLe32(expected.data() + 16, crc);
    EXPECT_EQ(FrameBytes(piece, true), expected);
    EXPECT_EQ(FrameBytes(piece, true, true), expected);
}

// The frame CRC is zlib's CRC-32 whatever the length and however the bytes are split
// between calls (the receiver checks a frame in three parts).
TEST(NetFrame, CrcMatchesZlibForEveryLengthAndSplit) {
    std::vector<uint8_t> bytes(70000);
    // The shifted term keeps neighbouring 256-byte stretches from being equal, so a block skipped
    // or taken twice would show in the sum.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{15}, size_t{64}, size_t{4076}, bytes.size()}) {
        const auto expected =
            static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(size)));
        EXPECT_EQ(NxlCrc32(bytes.data(), size), expected) << size;
        // Sizes 0 and 1 give a cut of 0, which also tests carrying on from the CRC of no bytes.
        // The others split at uneven places, such as 21 of 64.
        const size_t cut = size / 3;
        EXPECT_EQ(NxlCrc32(bytes.data() + cut, size - cut, NxlCrc32(bytes.data(), cut)), expected)
            << size;
    }
}

// Both checks a receiver makes: on the bytes after the length field, and in place on a whole
// frame (its length field first), as the receive machine does in its own read buffer.
struct Checker {
    const char* name;
    // Takes the whole frame and may change it. The length is passed separately so that a test can
    // claim one that differs from the buffer's size.
    bool (*check)(uint8_t* whole, int32_t length, int32_t maxPiece);
};
const Checker kCheckers[] = {
    {"CheckFrame", [](uint8_t* whole, int32_t length,
                      int32_t maxPiece) { return CheckFrame(whole + 4, length, maxPiece); }},
    {"CheckFrameInPlace",
     [](uint8_t* whole, int32_t length, int32_t maxPiece) {
         // CheckFrameInPlace reads the length from the frame itself, so it is stored there first;
         // the same cases can then drive both checks.
         PutLe32(whole, length);
         return CheckFrameInPlace(whole, maxPiece);
     }},
};

TEST(NetFrame, CheckRejectsAnyChangedByteUnderTheCrc) {
    const std::vector<uint8_t> frame = FrameBytes({1, 2, 3, 4, 5, 6, 7, 8}, true);
    const auto length = static_cast<int32_t>(frame.size() - 4);
    for (const Checker& checker : kCheckers) {
        SCOPED_TRACE(checker.name);
        std::vector<uint8_t> copy = frame;
        ASSERT_TRUE(checker.check(copy.data(), length, kNxlMaxPiece));
        // An accepted frame is altered in the caller's buffer, so a second check of the same bytes
        // would no longer see a CRC.
        EXPECT_EQ(GetLe32(copy.data() + 12), 0) << "the CRC fields are cleared";
        EXPECT_EQ(GetLe32(copy.data() + 16), 0);
        // Starts after the length field, which comes from the argument and not from these bytes.
        for (size_t i = 4; i < frame.size(); ++i) {
            if (i >= 12 && i < 16) {
                continue;  // the CRC flag is not under the CRC; any non-zero value means "present"
            }
            // A fresh copy each time, because the check before may have cleared fields and the
            // last flipped bit must not remain.
            copy = frame;
            copy[i] ^= 0x01;
            EXPECT_FALSE(checker.check(copy.data(), length, kNxlMaxPiece)) << "byte " << i;
        }
    }
}

TEST(NetFrame, CheckAppliesTheLengthRules) {
    struct Case {
        int32_t length;
        bool accepted;
    };
    // With a maximum piece of 4000 the accepted range is 57 to 4056: the 56-byte header plus at
    // least one and at most 4000 piece bytes. A bare header is refused.
    const Case cases[] = {{23, false}, {24, false},  {25, false},  {56, false},
                          {57, true},  {4056, true}, {4057, false}};
    for (const Checker& checker : kCheckers) {
        SCOPED_TRACE(checker.name);
        for (const Case& c : cases) {
            // Never smaller than 64 bytes, because the piece length is written at 56 to 59 even
            // when the claimed length is only 23.
            std::vector<uint8_t> frame(4 + std::max<size_t>(static_cast<size_t>(c.length), 60), 0);
            // Kept in agreement with the frame length, so that a refusal of 56 or 4057 comes from
            // the limits and not from a mismatch. The CRC flag stays 0, so no sum is needed.
            PutLe32(frame.data() + 56, std::max(0, c.length - 56));  // piece length
            EXPECT_EQ(checker.check(frame.data(), c.length, 4000), c.accepted) << c.length;
        }
        std::vector<uint8_t> frame(64, 0);
        PutLe32(frame.data() + 56, 5);  // says 5, frame holds 4
        EXPECT_FALSE(checker.check(frame.data(), 60, 4000));
    }
}

TEST(NetFrame, MessagesAreFramedPieceByPiece) {
    struct Case {
        size_t encodedSize;
        std::vector<int32_t> pieceLengths;
    };
    // One full piece, one byte over, and two full pieces with one byte over, to catch mistakes at
    // the cut.
    const Case cases[] = {{4000, {4000}}, {4001, {4000, 1}}, {8001, {4000, 4000, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encodedSize);
        const std::vector<uint8_t> encoded(c.encodedSize, 0x5a);
        FrameOptions options;
        options.messageSerial = 4;
        options.expectReply = true;
        CNxlBuffer all;
        EXPECT_EQ(FrameCount(encoded.size()), static_cast<int32_t>(c.pieceLengths.size()));
        ASSERT_TRUE(AppendFrames(encoded.data(), encoded.size(), options, 11, all));
        size_t offset = 0;
        for (size_t i = 0; i < c.pieceLengths.size(); ++i) {
            const int32_t n = c.pieceLengths[i];
            ASSERT_EQ(GetLe32(all.Data() + offset), 56 + n);
            const FrameHeader h(all.Data() + offset + 4);
            EXPECT_EQ(h.Kind(), 1);
            // Serials run on from the 11 passed in and the index counts from 1, so the third piece
            // of 8001 bytes has serial 13 and index 3.
            EXPECT_EQ(h.PieceSerial(), static_cast<int32_t>(11 + i));
            EXPECT_EQ(h.PieceIndex(), static_cast<int32_t>(1 + i));
            EXPECT_EQ(h.MessageSerial(), 4);
            EXPECT_EQ(h.LastPiece(), i + 1 == c.pieceLengths.size() ? 1 : 0);
            EXPECT_EQ(h.ExpectReply(), 1);
            // The options above do not set withCrc, so this also holds its default to on.
            EXPECT_EQ(h.CrcFlag(), 1);
            EXPECT_EQ(GetLe32(all.Data() + offset + 56), n);
            EXPECT_TRUE(VerifyFrame(all.Data() + offset + 4, 56 + n));
            // 4 bytes of length, 56 of header and the piece: for 8001 bytes the frames take 4060,
            // 4060 and 61, together 8181.
            offset += 60 + static_cast<size_t>(n);
        }
        EXPECT_EQ(offset, all.Size());
    }
}

TEST(NetFrame, ForEachFrameStopsAtAFailedSend) {
    const std::vector<uint8_t> encoded(8001, 0x5a);
    int sends = 0;
    std::vector<int32_t> serials;
    EXPECT_FALSE(ForEachFrame(encoded.data(), encoded.size(), FrameOptions{}, 1,
                              [&](const uint8_t* frame, size_t) {
                                  serials.push_back(FrameHeader(frame + 4).PieceSerial());
                                  // Accepts the first frame and fails the second. Of the three
                                  // frames that 8001 bytes need, the last is never offered, and
                                  // the failure is passed on as the function's result.
                                  return ++sends < 2;
                              }));
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(serials, (std::vector<int32_t>{1, 2}));
}

TEST(NetFrame, GreetingIsLengthThenTextWithItsZero) {
    CNxlBuffer out;
    BuildGreeting(reinterpret_cast<const uint8_t*>(kNxlGreetingText), kNxlGreetingLength, out);
    ASSERT_EQ(out.Size(), 25u);
    EXPECT_EQ(GetLe32(out.Data()), 21);
    // The length is given explicitly because a string built from the pointer alone would stop at
    // the zero, which is the 21st byte and part of what is sent.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data() + 4), 21),
              std::string("Hello! Vevi Vodizir.", 21));
}

}  // namespace
}  // namespace kelt::net
