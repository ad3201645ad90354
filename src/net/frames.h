#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "net/message_record.h"

namespace kelt::net {

class CNxlBuffer;

inline constexpr int32_t kNxlMaxPiece = 4000;
inline constexpr size_t kFrameOverhead = 4 + FrameHeader::kSize + 4;  // length, header, n

// The client's greeting: a 4-byte length 21, then these 21 bytes (the text and its zero).
inline constexpr char kNxlGreetingText[] = "Hello! Vevi Vodizir.";
inline constexpr int32_t kNxlGreetingLength = sizeof(kNxlGreetingText);
// Appends the 4-byte length and the data.
void BuildGreeting(const uint8_t* data, int32_t length, CNxlBuffer& out);

// Cuts an encoded message into entries {4-byte length 1..maxPiece, bytes}; returns the count.
int SplitPieces(const uint8_t* encoded, size_t size, CNxlBuffer& out,
                int32_t maxPiece = kNxlMaxPiece);
// Joins a piece list back together; returns the number of pieces joined, 0 on failure (and
// writes the failure to the log).
int JoinPieces(const uint8_t* pieces, size_t size, CNxlBuffer& out,
               int32_t maxPiece = kNxlMaxPiece);

// Appends one frame {L, header, n, piece}. With a CRC, the CRC-32 covers the whole frame
// computed while the CRC fields are 0, then flag 1 and the value are stored.
void BuildFrame(const uint8_t* piece, int32_t pieceLength, const FrameHeader& header, bool withCrc,
                CNxlBuffer& out);
// Writes the length, header and piece length of a frame whose piece already follows them at
// frame + kFrameOverhead, then its CRC (as BuildFrame does).
void FinishFrame(uint8_t* frame, int32_t pieceLength, const FrameHeader& header, bool withCrc);
// Checks the L bytes after the length field; clears the CRC fields. False rejects.
bool CheckFrame(uint8_t* frame, int32_t length, int32_t maxPiece = kNxlMaxPiece);
// The same checks without touching the bytes.
bool VerifyFrame(const uint8_t* frame, int32_t length, int32_t maxPiece = kNxlMaxPiece);
// The same checks on a whole frame, its length field first, summed where it lies: the CRC
// fields are cleared first (one CRC call, no copy). For bytes the receiver may write into.
bool CheckFrameInPlace(uint8_t* frame, int32_t maxPiece = kNxlMaxPiece);

// What to put in the frames of one message.
struct FrameOptions {
    int32_t kind = FrameHeader::kMessagePiece;
    int32_t messageSerial = 0;  // kind 2: the serial of the message answered
    bool expectReply = false;
    bool withCrc = true;
    int32_t maxPiece = kNxlMaxPiece;
};

// Where a frame's piece stands in its message.
struct PiecePlace {
    int32_t pieceSerial = 0;
    int32_t index = 1;  // 1-based
    bool last = true;
};

// The frames an encoded message of size bytes takes.
int32_t FrameCount(size_t size, int32_t maxPiece = kNxlMaxPiece);

// Writes the length, the header (from options and place), the piece length and the CRC of a
// frame whose piece already follows at frame + kFrameOverhead; the same bytes as BuildFrame.
void FinishPieceFrame(uint8_t* frame, int32_t pieceLength, const FrameOptions& options,
                      const PiecePlace& place);

// Builds the frames of one encoded message, one at a time, and hands each to send; stops at
// the first frame that send does not take (returns false). The frames take the piece serials
// firstPieceSerial, firstPieceSerial + 1, ... (drawn by the caller, FrameCount of them).
bool ForEachFrame(const uint8_t* encoded, size_t size, const FrameOptions& options,
                  int32_t firstPieceSerial,
                  const std::function<bool(const uint8_t* frame, size_t length)>& send);

// The same, appending every frame to out (a whole message ready for one send).
bool AppendFrames(const uint8_t* encoded, size_t size, const FrameOptions& options,
                  int32_t firstPieceSerial, CNxlBuffer& out);

// CRC-32 (IEEE 802.3, the value of zlib's crc32).
uint32_t NxlCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace kelt::net
