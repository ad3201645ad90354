#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/frames.h"
#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_deliveries.h"

namespace kelt::net {

class CNxlCodec;

// Receives each completed message and reply: the origin its frames gave and its encoded bytes
// (a message of one frame straight from the bytes received, a longer one joined), valid only
// during the call. Called on the thread that runs CutFrames.
class PeerSink {
public:
    virtual ~PeerSink() = default;
    virtual void OnMessageComplete(const MessageOrigin& origin, const uint8_t* encoded,
                                   size_t size) = 0;
    virtual void OnReplyComplete(const MessageOrigin& origin, const uint8_t* encoded,
                                 size_t size) = 0;
};

// The state kept for one peer: the receive machine that cuts the byte stream into frames and
// puts pieces back together, and the outgoing serial counters. Independent of any socket: a
// connection owner feeds it bytes and sends the frames it builds.
//
// Threads: FeedBytes/CutFrames/Receive run on one receiving thread; the Build* calls and
// SetExpectedReply may run on another. The reply-buffer lock guards the expected reply
// serial, the reply index and the reply buffer; the serial counters are atomic.
class PeerEntry {
public:
    explicit PeerEntry(int32_t maxPiece = kNxlMaxPiece) : maxPiece_(maxPiece) {}

    // Socket handle and connection id written into every MessageOrigin built here.
    void SetOriginIds(int32_t socket, int32_t connectionId) {
        originSocket_ = socket;
        originConnectionId_ = connectionId;
    }
    int32_t MaxPiece() const { return maxPiece_; }

    // --- receiving
    void FeedBytes(const uint8_t* data, size_t size) { received_.Append(data, size); }
    size_t BufferedBytes() const { return received_.Size(); }
    void DiscardReceived() { received_.Clear(); }
    // Cuts and processes every complete frame. False: the stream is corrupt (the connection is
    // broken); the unprocessed rest stays buffered.
    bool CutFrames(PeerSink& sink);
    // FeedBytes + CutFrames, taking whole frames straight from data when nothing is buffered
    // (the common case: one read, whole frames).
    bool FeedAndCut(const uint8_t* data, size_t size, PeerSink& sink);
    // The same from the caller's own read buffer, which the receive machine may write into:
    // each frame's CRC is checked where it lies (its CRC fields are cleared), without a copy.
    bool FeedAndCut(uint8_t* data, size_t size, PeerSink& sink);
    // FeedAndCut + DecodeMessage: appends every decoded message and reply to out
    // (undecodable ones are dropped). False: the stream is corrupt.
    bool Receive(const uint8_t* data, size_t size, const CNxlCodec& codec, CNxlDeliveries& out);
    bool Receive(uint8_t* data, size_t size, const CNxlCodec& codec, CNxlDeliveries& out);

    // Resets the reply assembly to wait for the reply to serial (0: expect none).
    void SetExpectedReply(int32_t serial);
    void GetExpectedReply(int32_t& serial, int32_t& index) const;

    // --- sending
    // The serials of an outgoing message of frames frames, drawn in one atomic step: a new
    // message serial when newMessage (a reply carries the serial it answers) and the first of
    // its piece serials.
    struct Serials {
        int32_t message = 0;
        int32_t firstPiece = 0;
    };
    Serials DrawSerials(bool newMessage, int32_t frames);
    // Encodes record and appends the frames of a new message (kind 1). With expectReply the
    // reply assembly is reset to wait for its reply first. serialOut gets the message serial.
    bool BuildMessageFrames(const MessageRecord& record, const CNxlCodec& codec, bool expectReply,
                            bool withCrc, CNxlBuffer& out, int32_t* serialOut = nullptr);
    // Encodes record and appends its frames as the reply (kind 2) to message serial.
    bool BuildReplyFrames(const MessageRecord& record, const CNxlCodec& codec,
                          int32_t replyToSerial, bool withCrc, CNxlBuffer& out);

private:
    // Appends room for a frame head and the encoded record behind it; out is left as it was
    // when encoding fails.
    bool EncodeBehindFrameHead(const MessageRecord& record, const CNxlCodec& codec,
                               CNxlBuffer& out) const;
    // Turns what EncodeBehindFrameHead appended at start into the message's frames.
    bool FrameEncoded(size_t start, FrameOptions options, int32_t firstPieceSerial,
                      CNxlBuffer& out);
    // Cuts complete frames from data; returns false on a corrupt stream, else sets used.
    // Byte is uint8_t for bytes that may be written into (the CRC is checked in place), const
    // uint8_t for bytes that must stay as they are.
    template <typename Byte>
    bool CutFrom(Byte* data, size_t size, size_t& used, PeerSink& sink);
    template <typename Byte>
    bool Feed(Byte* data, size_t size, PeerSink& sink);
    bool ProcessFrame(const FrameHeader& header, const uint8_t* piece, int32_t pieceLength,
                      PeerSink& sink);
    MessageOrigin OriginOf(const FrameHeader& header) const;

    int32_t maxPiece_;
    int32_t originSocket_ = 0;
    int32_t originConnectionId_ = 0;

    CNxlBuffer received_;
    CNxlBuffer message_;  // the pieces so far of a message of several frames, joined
    MessageOrigin messageOrigin_;
    int32_t assemblySerial_ = 0;
    int32_t assemblyIndex_ = 0;

    mutable std::mutex replyBufferLock_;
    CNxlBuffer reply_;
    MessageOrigin replyOrigin_;
    int32_t expectedReply_ = 0;
    int32_t replyIndex_ = 0;

    // The last message serial drawn in the high half, the last piece serial in the low: one
    // atomic step draws both (each such step costs about a tenth of a small message's round
    // trip). A piece serial that wraps past 2^32 carries into the message serial, skipping one,
    // which no receiver minds.
    std::atomic<uint64_t> serials_{0};
};

}  // namespace kelt::net
