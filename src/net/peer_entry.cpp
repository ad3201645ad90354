/*
 * Turns a peer's byte stream into whole messages and replies, and outgoing records into frames.
 * Received bytes go through CutFrom, which checks each frame and passes it to ProcessFrame; that
 * adds the piece to message_ or reply_, and the last piece sends the assembled buffer to the sink.
 * Receive plugs in a sink that decodes at once through CompleteAssembly. BuildMessageFrames sets
 * expectedReply_ when an answer is wanted, and later reply frames are matched against it. False
 * from the cutting methods means the stream cannot be continued.
 */
#include "net/peer_entry.h"

#include "net/nxl_codec.h"

namespace kelt::net {

namespace {

// Collects completed buffers for Receive.
class CollectingSink : public PeerSink {
public:
    CollectingSink(const CNxlCodec& codec, int32_t maxPiece, std::vector<NxlDelivery>& out)
        : codec_(codec), maxPiece_(maxPiece), out_(out) {}
    void OnMessageComplete(CNxlBuffer&& assembled) override { Deliver(assembled, false); }
    void OnReplyComplete(CNxlBuffer&& assembled) override { Deliver(assembled, true); }

private:
    void Deliver(const CNxlBuffer& assembled, bool isReply) {
        NxlDelivery delivery;
        delivery.isReply = isReply;
        // A message that fails to decode or parse is dropped without telling the cutter: its
        // frames were sound, so the stream goes on.
        if (CompleteAssembly(assembled.Data(), assembled.Size(), codec_, delivery.origin,
                             delivery.record, maxPiece_)) {
            out_.push_back(std::move(delivery));
        }
    }
    const CNxlCodec& codec_;
    int32_t maxPiece_;
    std::vector<NxlDelivery>& out_;
};

}  // namespace

// On success *encoded points either into assembled or into scratch, so both must stay alive and
// unchanged while it is used. On failure the two encoded outputs are not written.
bool OpenAssembly(const uint8_t* assembled, size_t size, MessageOrigin& origin, CNxlBuffer& scratch,
                  const uint8_t** encoded, size_t* encodedSize, int32_t maxPiece) {
    if (size < MessageOrigin::kSize) {
        return false;
    }
    origin.CopyFrom(assembled);
    const uint8_t* pieces = assembled + MessageOrigin::kSize;
    const size_t piecesSize = size - MessageOrigin::kSize;
    // A message of one piece is decoded straight from it; JoinPieces would only copy it.
    if (piecesSize >= 5) {
        const int32_t n = GetLe32(pieces);
        // A single piece is recognised by its length filling the rest exactly: with piecesSize
        // 104, n = 100 is taken in place, while n = 60 leaves 40 bytes over and goes to
        // JoinPieces.
        if (n > 0 && n <= maxPiece && static_cast<size_t>(n) + 4 == piecesSize) {
            *encoded = pieces + 4;
            *encodedSize = static_cast<size_t>(n);
            return true;
        }
    }
    if (JoinPieces(pieces, piecesSize, scratch, maxPiece) == 0) {
        return false;
    }
    *encoded = scratch.Data();
    *encodedSize = scratch.Size();
    return true;
}

bool CompleteAssembly(const uint8_t* assembled, size_t size, const CNxlCodec& codec,
                      MessageOrigin& origin, MessageRecord& record, int32_t maxPiece) {
    CNxlBuffer joined;
    const uint8_t* encoded = nullptr;
    size_t encodedSize = 0;
    CNxlBuffer plain;
    return OpenAssembly(assembled, size, origin, joined, &encoded, &encodedSize, maxPiece) &&
           codec.Decode(encoded, encodedSize, plain) && record.Parse(plain.Data(), plain.Size());
}

bool PeerEntry::CutFrom(const uint8_t* data, size_t size, size_t& used, PeerSink& sink) {
    used = 0;
    // length excludes its own 4 bytes. With 30 bytes given, a frame of length 20 moves used to 24;
    // if the 6 bytes left announce a length of 10, 14 are needed, so the result is true with used
    // still 24 and the caller keeps those 6.
    while (size - used > 4) {
        const uint8_t* at = data + used;
        const int32_t length = GetLe32(at);
        if (length <= 0) {
            return false;
        }
        if (size - used < static_cast<size_t>(length) + 4) {
            return true;  // wait for the rest
        }
        const uint8_t* frame = at + 4;
        if (!VerifyFrame(frame, length, maxPiece_)) {
            return false;
        }
        const FrameHeader header(frame);
        const int32_t pieceLength = GetLe32(frame + FrameHeader::kSize);
        if (!ProcessFrame(header, frame + FrameHeader::kSize + 4, pieceLength, sink)) {
            return false;
        }
        used += static_cast<size_t>(length) + 4;
    }
    return true;
}

bool PeerEntry::CutFrames(PeerSink& sink) {
    size_t used = 0;
    const bool ok = CutFrom(received_.Data(), received_.Size(), used, sink);
    received_.Drop(used);  // a corrupt frame and what follows stay buffered
    return ok;
}

bool PeerEntry::FeedAndCut(const uint8_t* data, size_t size, PeerSink& sink) {
    // Buffered bytes come earlier in the stream, so new data must be appended behind them before
    // cutting.
    if (!received_.Empty()) {
        FeedBytes(data, size);
        return CutFrames(sink);
    }
    size_t used = 0;
    const bool ok = CutFrom(data, size, used, sink);
    FeedBytes(data + used, size - used);
    return ok;
}

bool PeerEntry::Receive(const uint8_t* data, size_t size, const CNxlCodec& codec,
                        std::vector<NxlDelivery>& out) {
    CollectingSink sink(codec, maxPiece_, out);
    return FeedAndCut(data, size, sink);
}

void PeerEntry::AppendPiece(CNxlBuffer& assembly, const FrameHeader& header, const uint8_t* piece,
                            int32_t pieceLength) const {
    // Piece 1 starts the buffer afresh with a MessageOrigin; later ones add only a length prefix
    // and their bytes. Pieces of 4000 and 100 bytes give kSize + 4004 + 104 bytes, the layout
    // OpenAssembly takes apart.
    if (header.PieceIndex() == 1) {
        assembly.Clear();
        MessageOrigin origin;
        origin.SetSocket(originSocket_);
        origin.SetMessageSerial(header.MessageSerial());
        origin.SetExpectReply(header.ExpectReply());
        origin.SetConnectionId(originConnectionId_);
        assembly.Append(origin.Bytes(), MessageOrigin::kSize);
    }
    uint8_t prefix[4];
    PutLe32(prefix, pieceLength);
    assembly.Append(prefix, sizeof prefix);
    assembly.Append(piece, static_cast<size_t>(pieceLength));
}

bool PeerEntry::ProcessFrame(const FrameHeader& header, const uint8_t* piece, int32_t pieceLength,
                             PeerSink& sink) {
    const int32_t kind = header.Kind();
    const int32_t serial = header.MessageSerial();
    const int32_t index = header.PieceIndex();
    // Serials and indexes start at 1. Serial 0 means "none" in assemblySerial_ and expectedReply_,
    // so a frame carrying it could not be told from the idle state.
    if ((kind != FrameHeader::kMessagePiece && kind != FrameHeader::kReplyPiece) || serial <= 0 ||
        index <= 0) {
        return false;
    }

    if (kind == FrameHeader::kMessagePiece) {
        if (assemblySerial_ == 0) {
            if (index != 1) {
                return true;  // not the start of a message: ignored
            }
            assemblySerial_ = serial;
        } else if (serial != assemblySerial_ || index != assemblyIndex_ + 1) {
            // If piece 3 of serial 7 follows piece 1, its index is not 1 + 1: the assembly and
            // this frame are dropped, and piece 4 is then ignored as no start. The stream itself
            // stays usable.
            assemblySerial_ = 0;  // out of order: the message is abandoned
            assemblyIndex_ = 0;
            message_.Clear();
            return true;
        }
        assemblyIndex_ = index;
        AppendPiece(message_, header, piece, pieceLength);
        if (header.LastPiece() != 0) {
            CNxlBuffer completed = std::move(message_);
            message_ = CNxlBuffer();
            assemblySerial_ = 0;
            assemblyIndex_ = 0;
            sink.OnMessageComplete(std::move(completed));
        }
        return true;
    }

    CNxlBuffer completed;
    {
        std::lock_guard lock(replyBufferLock_);
        if (expectedReply_ == 0) {
            return false;  // nobody asked
        }
        if (serial < expectedReply_) {
            return true;  // stale: its request gave up
        }
        if (serial > expectedReply_) {
            expectedReply_ = 0;
            return false;
        }
        // With replyIndex_ at 2, index 1 or 2 is skipped as already stored, 3 is appended, and 4
        // shows a missing piece, which counts as a corrupt stream.
        if (index < replyIndex_ + 1) {
            return true;  // duplicate
        }
        if (index > replyIndex_ + 1) {
            expectedReply_ = 0;
            return false;
        }
        replyIndex_ = index;
        AppendPiece(reply_, header, piece, pieceLength);
        if (header.LastPiece() == 0) {
            return true;
        }
        // Done: stop expecting in the same step, so that a newer request's expectation set
        // in between is never cleared.
        completed = std::move(reply_);
        reply_ = CNxlBuffer();
        expectedReply_ = 0;
        replyIndex_ = 0;
    }
    // Called with the lock released: the mutex is not recursive, so a sink calling
    // SetExpectedReply or GetExpectedReply would otherwise deadlock.
    sink.OnReplyComplete(std::move(completed));
    return true;
}

// One reply is awaited at a time: setting a higher serial discards a half-assembled older reply,
// whose remaining frames then count as stale.
void PeerEntry::SetExpectedReply(int32_t serial) {
    std::lock_guard lock(replyBufferLock_);
    reply_.Clear();
    expectedReply_ = serial;
    replyIndex_ = 0;
}

void PeerEntry::GetExpectedReply(int32_t& serial, int32_t& index) const {
    std::lock_guard lock(replyBufferLock_);
    serial = expectedReply_;
    index = replyIndex_;
}

bool PeerEntry::BuildMessageFrames(const MessageRecord& record, const CNxlCodec& codec,
                                   bool expectReply, bool withCrc, CNxlBuffer& out,
                                   int32_t* serialOut) {
    CNxlBuffer encoded;
    // Encoding comes first, so a record that cannot be encoded uses up no serial and leaves the
    // expected reply alone.
    if (!EncodeMessage(record, codec, encoded)) {
        return false;
    }
    FrameOptions options;
    options.kind = FrameHeader::kMessagePiece;
    options.messageSerial = NextMessageSerial();
    options.expectReply = expectReply;
    options.withCrc = withCrc;
    options.maxPiece = maxPiece_;
    if (serialOut != nullptr) {
        *serialOut = options.messageSerial;
    }
    // Set before the caller has the frames to send: a fast reply would otherwise meet
    // expectedReply_ 0 and be treated as corruption.
    if (expectReply) {
        SetExpectedReply(options.messageSerial);
    }
    return AppendFrames(encoded.Data(), encoded.Size(), options, pieceSerial_, out);
}

bool PeerEntry::BuildReplyFrames(const MessageRecord& record, const CNxlCodec& codec,
                                 int32_t replyToSerial, bool withCrc, CNxlBuffer& out) {
    CNxlBuffer encoded;
    // A serial of 0 or less is refused because ProcessFrame rejects such frames on the receiving
    // side.
    if (replyToSerial <= 0 || !EncodeMessage(record, codec, encoded)) {
        return false;
    }
    FrameOptions options;
    options.kind = FrameHeader::kReplyPiece;
    options.messageSerial = replyToSerial;
    options.withCrc = withCrc;
    options.maxPiece = maxPiece_;
    return AppendFrames(encoded.Data(), encoded.Size(), options, pieceSerial_, out);
}

}  // namespace kelt::net
