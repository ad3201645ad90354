/*
 * Wraps encoded messages in length-prefixed frames and checks frames that arrive. To send, a
 * message is cut into pieces of at most maxPiece bytes, each copied in behind room for a 60-byte
 * overhead; the length, header and CRC are then filled in around it. On arrival the frame length
 * is tested first, then the CRC if its flag is set, then the piece length. Both sides take the CRC
 * with its flag and value fields at 0. A separate, simpler piece list holds only length prefixes
 * and bytes.
 */
#include "net/frames.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "net/nxl_buffer.h"
#include "net/nxl_log.h"

namespace kelt::net {

// An empty range returns crc unchanged. Passing an earlier result as crc continues the sum, which
// lets VerifyFrame take a long frame in two parts.
uint32_t NxlCrc32(const uint8_t* data, size_t size, uint32_t crc) {
    return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

void BuildGreeting(const uint8_t* data, int32_t length, CNxlBuffer& out) {
    uint8_t prefix[4];
    PutLe32(prefix, length);
    out.Append(prefix, sizeof prefix);
    if (length > 0) {
        out.Append(data, static_cast<size_t>(length));
    }
}

int SplitPieces(const uint8_t* encoded, size_t size, CNxlBuffer& out, int32_t maxPiece) {
    // A limit of 0 would keep the loop below from ever advancing. At 4000, 9000 bytes become
    // entries of 4000, 4000 and 1000, and out grows by 9012.
    if (maxPiece <= 0) {
        return 0;
    }
    const auto max = static_cast<size_t>(maxPiece);
    int count = 0;
    uint8_t prefix[4];
    while (size > 0) {
        const size_t n = std::min(size, max);
        PutLe32(prefix, static_cast<int32_t>(n));
        out.Append(prefix, sizeof prefix);
        out.Append(encoded, n);
        encoded += n;
        size -= n;
        ++count;
    }
    return count;
}

int JoinPieces(const uint8_t* pieces, size_t size, CNxlBuffer& out, int32_t maxPiece) {
    out.Reserve(out.Size() + size);
    int count = 0;
    size_t offset = 0;
    // An entry takes at least five bytes, so a shorter tail ends the loop without an error. offset
    // never passes size, so the unsigned subtraction cannot wrap.
    while (size - offset >= 5) {
        const int32_t n = GetLe32(pieces + offset);
        offset += 4;
        if (n > maxPiece) {
            NxlLog("packet length error! len = %ld", static_cast<long>(n));
            return 0;
        }
        // The sign is tested first, as the cast would turn a negative length into a huge one.
        // Pieces joined before a failure stay in out.
        if (n < 0 || static_cast<size_t>(n) > size - offset) {
            NxlLog("packet decompose error! len = %ld", static_cast<long>(n));
            return 0;
        }
        out.Append(pieces + offset, static_cast<size_t>(n));
        offset += static_cast<size_t>(n);
        ++count;
    }
    return count;
}

namespace {

// With a CRC: the CRC-32 of the whole frame, computed while the CRC fields are 0, then flag 1
// and the value.
void StampCrc(uint8_t* frame, int32_t pieceLength) {
    // Taken before the stores below, which write into the range it covers.
    const uint32_t crc = NxlCrc32(frame, kFrameOverhead + static_cast<size_t>(pieceLength));
    PutLe32(frame + 4 + FrameHeader::kCrcFlagOffset, 1);
    PutLe32(frame + 4 + FrameHeader::kCrcValueOffset, static_cast<int32_t>(crc));
}

}  // namespace

void FinishFrame(uint8_t* frame, int32_t pieceLength, const FrameHeader& header, bool withCrc) {
    PutLe32(frame, static_cast<int32_t>(FrameHeader::kSize + 4) + pieceLength);
    std::memcpy(frame + 4, header.Bytes(), FrameHeader::kSize);
    // The header passed in may carry CRC values of its own, and both the sum and a frame without a
    // CRC need zeros here.
    PutLe32(frame + 4 + FrameHeader::kCrcFlagOffset, 0);
    PutLe32(frame + 4 + FrameHeader::kCrcValueOffset, 0);
    PutLe32(frame + 4 + FrameHeader::kSize, pieceLength);
    if (withCrc) {
        StampCrc(frame, pieceLength);
    }
}

// The header is written in place, field by field, rather than built as a FrameHeader and
// copied: the copy would read back the bytes just stored, a stall on every frame.
void FinishPieceFrame(uint8_t* frame, int32_t pieceLength, const FrameOptions& options,
                      const PiecePlace& place) {
    PutLe32(frame, static_cast<int32_t>(FrameHeader::kSize + 4) + pieceLength);
    uint8_t* header = frame + 4;
    // Zeroes the fields not set below, among them the CRC flag and value that StampCrc needs at 0.
    std::memset(header, 0, FrameHeader::kSize);
    PutLe32(header + FrameHeader::kKindOffset, options.kind);
    PutLe32(header + FrameHeader::kPieceSerialOffset, place.pieceSerial);
    PutLe32(header + FrameHeader::kMessageSerialOffset, options.messageSerial);
    PutLe32(header + FrameHeader::kPieceIndexOffset, place.index);
    PutLe32(header + FrameHeader::kLastPieceOffset, place.last ? 1 : 0);
    PutLe32(header + FrameHeader::kExpectReplyOffset, options.expectReply ? 1 : 0);
    PutLe32(header + FrameHeader::kSize, pieceLength);
    if (options.withCrc) {
        StampCrc(frame, pieceLength);
    }
}

int32_t FrameCount(size_t size, int32_t maxPiece) {
    if (maxPiece <= 0 || size == 0) {
        return 0;
    }
    const auto max = static_cast<size_t>(maxPiece);
    // Rounds up, to match the loops that cut the frames: 8000 bytes at 4000 give 11999 / 4000 = 2,
    // and 8001 give 12000 / 4000 = 3.
    return static_cast<int32_t>((size + max - 1) / max);
}

void BuildFrame(const uint8_t* piece, int32_t pieceLength, const FrameHeader& header, bool withCrc,
                CNxlBuffer& out) {
    // Kept as an offset, not a pointer, because growing out may move its bytes.
    const size_t start = out.Size();
    out.Reserve(start + kFrameOverhead + static_cast<size_t>(pieceLength));
    out.AppendForOverwrite(kFrameOverhead);
    if (pieceLength > 0) {
        out.Append(piece, static_cast<size_t>(pieceLength));
    }
    FinishFrame(out.Data() + start, pieceLength, header, withCrc);
}

namespace {

constexpr auto kHeaderAndLength = static_cast<int32_t>(FrameHeader::kSize + 4);

// A frame must hold its header and piece length; 24 (which the bare length rule would let
// through) cannot, so it is rejected too.
bool LengthFits(int32_t length, int32_t maxPiece) {
    return length > kHeaderAndLength && length <= maxPiece + kHeaderAndLength;
}

// Needs a length that LengthFits has accepted. The piece may be shorter than the room left: length
// 156 admits 0 to 100 bytes.
bool PieceFits(const uint8_t* frame, int32_t length) {
    const int32_t pieceLength = GetLe32(frame + FrameHeader::kSize);
    return pieceLength >= 0 && pieceLength <= length - kHeaderAndLength;
}

}  // namespace

bool VerifyFrame(const uint8_t* frame, int32_t length, int32_t maxPiece) {
    if (!LengthFits(length, maxPiece)) {
        return false;
    }
    if (GetLe32(frame + FrameHeader::kCrcFlagOffset) != 0) {
        // CRC-32 over the length field and the frame, with the CRC flag and value taken as 0.
        const auto expected = static_cast<uint32_t>(GetLe32(frame + FrameHeader::kCrcValueOffset));
        // Each call of the CRC costs more than a few hundred bytes of it: a frame of a usual
        // size is copied with those fields zeroed and summed in one call; a longer one in two,
        // its head copied and the rest in place.
        constexpr size_t kHead = FrameHeader::kCrcValueOffset + 4;
        constexpr size_t kCopied = 1024;
        uint8_t copy[kCopied];
        const size_t total = 4 + static_cast<size_t>(length);
        // Up to length 1020 the copy holds the whole frame. At length 4056 it holds 20 bytes, and
        // the other 4040 are summed in place from frame + 16.
        const size_t copied = total <= kCopied ? total : 4 + kHead;
        PutLe32(copy, length);
        std::memcpy(copy + 4, frame, copied - 4);
        std::memset(copy + 4 + FrameHeader::kCrcFlagOffset, 0, kHead - FrameHeader::kCrcFlagOffset);
        uint32_t crc = NxlCrc32(copy, copied);
        if (copied < total) {
            crc = NxlCrc32(frame + kHead, static_cast<size_t>(length) - kHead, crc);
        }
        if (crc != expected) {
            return false;
        }
    }
    return PieceFits(frame, length);
}

bool CheckFrameInPlace(uint8_t* frame, int32_t maxPiece) {
    // No buffer size is passed in, so the caller must already hold the 4 + length bytes that this
    // field announces.
    const int32_t length = GetLe32(frame);
    if (!LengthFits(length, maxPiece)) {
        return false;
    }
    uint8_t* header = frame + 4;
    // Both values are read before the fields are cleared for the sum. The fields stay cleared even
    // when the CRC or piece length is rejected; a bad frame length returns before any write.
    const int32_t flag = GetLe32(header + FrameHeader::kCrcFlagOffset);
    const auto expected = static_cast<uint32_t>(GetLe32(header + FrameHeader::kCrcValueOffset));
    PutLe32(header + FrameHeader::kCrcFlagOffset, 0);
    PutLe32(header + FrameHeader::kCrcValueOffset, 0);
    if (flag != 0 && NxlCrc32(frame, 4 + static_cast<size_t>(length)) != expected) {
        return false;
    }
    return PieceFits(header, length);
}

bool CheckFrame(uint8_t* frame, int32_t length, int32_t maxPiece) {
    const bool accepted = VerifyFrame(frame, length, maxPiece);
    // The CRC fields end at byte 16; a frame too short to hold them is not written to.
    if (length > static_cast<int32_t>(FrameHeader::kCrcValueOffset + 4)) {
        PutLe32(frame + FrameHeader::kCrcFlagOffset, 0);
        PutLe32(frame + FrameHeader::kCrcValueOffset, 0);
    }
    return accepted;
}

bool AppendFrames(const uint8_t* encoded, size_t size, const FrameOptions& options,
                  int32_t firstPieceSerial, CNxlBuffer& out) {
    if (options.maxPiece <= 0 || size == 0) {
        return false;
    }
    const auto max = static_cast<size_t>(options.maxPiece);
    out.Reserve(out.Size() + size + (size / max + 1) * kFrameOverhead);
    PiecePlace place{firstPieceSerial, 1, false};
    // For 9000 bytes at 4000 and first serial 7, the frames hold 4000, 4000 and 1000 bytes with
    // serials 7, 8 and 9 and indexes 1, 2 and 3; only the third is marked last.
    for (size_t offset = 0; offset < size; ++place.index, ++place.pieceSerial) {
        const size_t n = std::min(max, size - offset);
        place.last = offset + n == size;
        uint8_t* frame = out.AppendForOverwrite(kFrameOverhead + n);
        std::memcpy(frame + kFrameOverhead, encoded + offset, n);
        FinishPieceFrame(frame, static_cast<int32_t>(n), options, place);
        offset += n;
    }
    return true;
}

bool ForEachFrame(const uint8_t* encoded, size_t size, const FrameOptions& options,
                  int32_t firstPieceSerial,
                  const std::function<bool(const uint8_t* frame, size_t length)>& send) {
    if (options.maxPiece <= 0 || size == 0) {
        return false;
    }
    const auto max = static_cast<size_t>(options.maxPiece);
    CNxlBuffer frame;
    PiecePlace place{firstPieceSerial, 1, false};
    for (size_t offset = 0; offset < size; ++place.index, ++place.pieceSerial) {
        const size_t n = std::min(max, size - offset);
        place.last = offset + n == size;
        // One buffer serves every frame, so the pointer given to send holds good only during that
        // call.
        frame.Clear();
        uint8_t* at = frame.AppendForOverwrite(kFrameOverhead + n);
        std::memcpy(at + kFrameOverhead, encoded + offset, n);
        FinishPieceFrame(at, static_cast<int32_t>(n), options, place);
        if (!send(frame.Data(), frame.Size())) {
            return false;
        }
        offset += n;
    }
    return true;
}

}  // namespace kelt::net
