/*
 * Turns a peer's byte stream into whole messages and replies, and records into outgoing frames.
 * Received bytes go through Feed to CutFrom, which checks each complete frame and passes it to
 * ProcessFrame; that joins the pieces and calls the sink once the last one is in. On the way out a
 * record is encoded behind room for one frame head, draws its serials and is then framed. The two
 * directions meet in the expected reply: building a request that wants an answer sets it, and
 * ProcessFrame accepts reply pieces only against it, both under replyBufferLock_.
 */
#include "net/peer_entry.h"

#include <type_traits>

#include "net/nxl_codec.h"

namespace kelt::net {

namespace {

// Decodes each completed message for Receive.
class CollectingSink : public PeerSink {
public:
    CollectingSink(const CNxlCodec& codec, CNxlDeliveries& out) : codec_(codec), out_(out) {}
    void OnMessageComplete(const MessageOrigin& origin, const uint8_t* encoded,
                           size_t size) override {
        Deliver(origin, encoded, size, false);
    }
    void OnReplyComplete(const MessageOrigin& origin, const uint8_t* encoded,
                         size_t size) override {
        Deliver(origin, encoded, size, true);
    }

private:
    void Deliver(const MessageOrigin& origin, const uint8_t* encoded, size_t size, bool isReply) {
        // The entry is added first so that the record is decoded straight into it; a failed decode
        // takes it off again. Cutting goes on either way, as the sink has no way to report a
        // failure.
        NxlDelivery& delivery = out_.Add();
        delivery.isReply = isReply;
        delivery.origin = origin;
        if (!DecodeMessage(encoded, size, codec_, delivery.record)) {
            out_.DropLast();  // undecodable: dropped
        }
    }
    const CNxlCodec& codec_;
    CNxlDeliveries& out_;
};

// The bytes EncodeBehindFrameHead encoded behind the frame head it left at start.
size_t EncodedSize(size_t start, const CNxlBuffer& out) {
    // Holds only while nothing but this one message was appended since start.
    return out.Size() - start - kFrameOverhead;
}

// An assembly buffer is emptied for the next message, unless a large message made it big: a
// connection should not hold that for its whole life.
void KeepForNextMessage(CNxlBuffer& assembly) {
    if (assembly.Capacity() > CScratchBuffer::kKeepBytes) {
        assembly = CNxlBuffer();
    } else if (assembly.Capacity() != 0) {
        assembly.Clear();
    }
}

}  // namespace

template <typename Byte>
bool PeerEntry::CutFrom(Byte* data, size_t size, size_t& used, PeerSink& sink) {
    used = 0;
    // A frame is a 4-byte little-endian length, which doesn't count itself, and then that many
    // bytes. With length 30 the frame takes 34 bytes: if only 20 are there, used stays at the
    // frame's start and the result is still true.
    while (size - used > 4) {
        Byte* at = data + used;
        const int32_t length = GetLe32(at);
        if (length <= 0) {
            return false;
        }
        if (size - used < static_cast<size_t>(length) + 4) {
            return true;  // wait for the rest
        }
        const uint8_t* frame = at + 4;
        // The constness of the caller's pointer picks the check: read-only bytes go to
        // VerifyFrame, writable ones to CheckFrameInPlace. Either must pass before the header and
        // piece length are read.
        if constexpr (std::is_const_v<Byte>) {
            if (!VerifyFrame(frame, length, maxPiece_)) {
                return false;
            }
        } else if (!CheckFrameInPlace(at, maxPiece_)) {
            return false;
        }
        const FrameHeader header(frame);
        const int32_t pieceLength = GetLe32(frame + FrameHeader::kSize);
        if (!ProcessFrame(header, frame + FrameHeader::kSize + 4, pieceLength, sink)) {
            return false;
        }
        // Moves on only after the frame was processed, so on false used still points at the
        // refused frame.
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

template <typename Byte>
bool PeerEntry::Feed(Byte* data, size_t size, PeerSink& sink) {
    // Bytes left from an earlier call come first in the stream, so new data has to be joined to
    // them before cutting. With nothing left over, frames are cut from the caller's memory and
    // only the unfinished tail is copied.
    if (!received_.Empty()) {
        FeedBytes(data, size);
        return CutFrames(sink);
    }
    size_t used = 0;
    const bool ok = CutFrom(data, size, used, sink);
    FeedBytes(data + used, size - used);
    return ok;
}

bool PeerEntry::FeedAndCut(const uint8_t* data, size_t size, PeerSink& sink) {
    return Feed(data, size, sink);
}

bool PeerEntry::FeedAndCut(uint8_t* data, size_t size, PeerSink& sink) {
    return Feed(data, size, sink);
}

bool PeerEntry::Receive(const uint8_t* data, size_t size, const CNxlCodec& codec,
                        CNxlDeliveries& out) {
    // The sink decodes during the callback, so nothing in out depends on data or the assembly
    // buffers still holding the encoded bytes.
    CollectingSink sink(codec, out);
    return FeedAndCut(data, size, sink);
}

bool PeerEntry::Receive(uint8_t* data, size_t size, const CNxlCodec& codec, CNxlDeliveries& out) {
    CollectingSink sink(codec, out);
    return FeedAndCut(data, size, sink);
}

MessageOrigin PeerEntry::OriginOf(const FrameHeader& header) const {
    MessageOrigin origin;
    origin.SetSocket(originSocket_);
    origin.SetMessageSerial(header.MessageSerial());
    origin.SetExpectReply(header.ExpectReply());
    origin.SetConnectionId(originConnectionId_);
    return origin;
}

bool PeerEntry::ProcessFrame(const FrameHeader& header, const uint8_t* piece, int32_t pieceLength,
                             PeerSink& sink) {
    const int32_t kind = header.Kind();
    const int32_t serial = header.MessageSerial();
    const int32_t index = header.PieceIndex();
    // Refusing serials of 0 and below lets assemblySerial_ and expectedReply_ use 0 for "none".
    if ((kind != FrameHeader::kMessagePiece && kind != FrameHeader::kReplyPiece) || serial <= 0 ||
        index <= 0) {
        return false;
    }
    const auto length = static_cast<size_t>(pieceLength);
    const bool last = header.LastPiece() != 0;

    if (kind == FrameHeader::kMessagePiece) {
        if (assemblySerial_ == 0) {
            if (index != 1) {
                return true;  // not the start of a message: ignored
            }
            // A message of one piece goes to the sink from the received bytes and never touches
            // the assembly state.
            if (last) {
                sink.OnMessageComplete(OriginOf(header), piece, length);
                return true;
            }
            assemblySerial_ = serial;
            // The origin of a longer message is that of its first piece; later pieces add only
            // their bytes.
            messageOrigin_ = OriginOf(header);
        } else if (serial != assemblySerial_ || index != assemblyIndex_ + 1) {
            assemblySerial_ = 0;  // out of order: the message is abandoned
            assemblyIndex_ = 0;
            KeepForNextMessage(message_);
            return true;
        }
        assemblyIndex_ = index;
        message_.Append(piece, length);
        if (last) {
            // The state is reset before the sink runs, but message_ is emptied only afterwards,
            // because the sink reads from it.
            assemblySerial_ = 0;
            assemblyIndex_ = 0;
            sink.OnMessageComplete(messageOrigin_, message_.Data(), message_.Size());
            KeepForNextMessage(message_);
        }
        return true;
    }

    CNxlBuffer completed;
    MessageOrigin origin;
    {
        // The expectation is set by the thread that builds a request, while the pieces arrive on
        // whichever thread is receiving.
        std::lock_guard lock(replyBufferLock_);
        if (expectedReply_ == 0) {
            return false;  // nobody asked
        }
        if (serial < expectedReply_) {
            return true;  // stale: its request gave up
        }
        // With 7 expected, a piece for 5 is skipped, but one for 9 ends the expectation and makes
        // the cutting fail.
        if (serial > expectedReply_) {
            expectedReply_ = 0;
            return false;
        }
        if (index < replyIndex_ + 1) {
            return true;  // duplicate
        }
        // After piece 2, another 2 is skipped, 3 is taken, and 4 means a gap: the reply can't be
        // completed any more.
        if (index > replyIndex_ + 1) {
            expectedReply_ = 0;
            return false;
        }
        replyIndex_ = index;
        if (index == 1) {
            replyOrigin_ = OriginOf(header);
        }
        if (!last) {
            reply_.Append(piece, length);
            return true;
        }
        // Done: stop expecting in the same step, so that a newer request's expectation set
        // in between is never cleared.
        expectedReply_ = 0;
        replyIndex_ = 0;
        origin = replyOrigin_;
        if (index > 1) {
            reply_.Append(piece, length);
            // Moved out so that the sink can run without the lock, and a SetExpectedReply
            // meanwhile can't clear the bytes it reads.
            completed = std::move(reply_);
        }
    }
    if (completed.Empty()) {
        sink.OnReplyComplete(origin, piece, length);  // one frame: straight from the bytes
        return true;
    }
    sink.OnReplyComplete(origin, completed.Data(), completed.Size());
    KeepForNextMessage(completed);
    if (completed.Capacity() != 0) {
        std::lock_guard lock(replyBufferLock_);
        // Given back only if reply_ has no storage of its own, so that nothing gathered there
        // since is overwritten.
        if (reply_.Capacity() == 0) {
            reply_ = std::move(completed);  // its storage serves the next reply
        }
    }
    return true;
}

void PeerEntry::SetExpectedReply(int32_t serial) {
    std::lock_guard lock(replyBufferLock_);
    // Pieces of an unfinished earlier reply must go, or the new reply would be appended to them.
    reply_.Clear();
    expectedReply_ = serial;
    replyIndex_ = 0;
}

void PeerEntry::GetExpectedReply(int32_t& serial, int32_t& index) const {
    // One lock for both values, so that the index belongs to the serial returned with it.
    std::lock_guard lock(replyBufferLock_);
    serial = expectedReply_;
    index = replyIndex_;
}

PeerEntry::Serials PeerEntry::DrawSerials(bool newMessage, int32_t frames) {
    // The upper 32 bits of serials_ count messages, the lower 32 pieces, so one atomic add draws a
    // message serial and a run of piece serials together. From 4 messages and 10 pieces, a new
    // message of 3 frames gets serial 5 and pieces 11 to 13. A reply adds to the lower half only.
    const uint64_t step = (newMessage ? uint64_t{1} << 32 : 0) + static_cast<uint32_t>(frames);
    const uint64_t before = serials_.fetch_add(step, std::memory_order_relaxed);
    Serials drawn;
    if (newMessage) {
        drawn.message = static_cast<int32_t>(static_cast<uint32_t>(before >> 32) + 1);
    }
    drawn.firstPiece = static_cast<int32_t>(static_cast<uint32_t>(before) + 1);
    return drawn;
}

bool PeerEntry::BuildMessageFrames(const MessageRecord& record, const CNxlCodec& codec,
                                   bool expectReply, bool withCrc, CNxlBuffer& out,
                                   int32_t* serialOut) {
    const size_t start = out.Size();
    if (!EncodeBehindFrameHead(record, codec, out)) {
        return false;
    }
    // Drawn only after encoding: the number of frames depends on the encoded size, and a record
    // that fails to encode uses up no serial.
    const Serials drawn = DrawSerials(true, FrameCount(EncodedSize(start, out), maxPiece_));
    FrameOptions options;
    options.kind = FrameHeader::kMessagePiece;
    options.messageSerial = drawn.message;
    options.expectReply = expectReply;
    options.withCrc = withCrc;
    if (serialOut != nullptr) {
        *serialOut = options.messageSerial;
    }
    // Set before the frames are handed back for sending; a fast reply could otherwise arrive while
    // nothing is expected and be refused.
    if (expectReply) {
        SetExpectedReply(options.messageSerial);
    }
    return FrameEncoded(start, options, drawn.firstPiece, out);
}

bool PeerEntry::BuildReplyFrames(const MessageRecord& record, const CNxlCodec& codec,
                                 int32_t replyToSerial, bool withCrc, CNxlBuffer& out) {
    const size_t start = out.Size();
    // The serial is tested first, so a bad one leaves out untouched. A reply carries the serial of
    // the request it answers and draws only piece serials.
    if (replyToSerial <= 0 || !EncodeBehindFrameHead(record, codec, out)) {
        return false;
    }
    const Serials drawn = DrawSerials(false, FrameCount(EncodedSize(start, out), maxPiece_));
    FrameOptions options;
    options.kind = FrameHeader::kReplyPiece;
    options.messageSerial = replyToSerial;
    options.withCrc = withCrc;
    return FrameEncoded(start, options, drawn.firstPiece, out);
}

bool PeerEntry::EncodeBehindFrameHead(const MessageRecord& record, const CNxlCodec& codec,
                                      CNxlBuffer& out) const {
    const size_t start = out.Size();
    // These bytes stay unwritten until the frame is finished; on a failed encode they are cut off
    // again, leaving what out held before.
    out.AppendForOverwrite(kFrameOverhead);
    if (!codec.AppendEncodedRecord(record, out)) {
        out.Resize(start);
        return false;
    }
    return true;
}

bool PeerEntry::FrameEncoded(size_t start, FrameOptions options, int32_t firstPieceSerial,
                             CNxlBuffer& out) {
    options.maxPiece = maxPiece_;
    const size_t encodedSize = EncodedSize(start, out);
    if (encodedSize <= static_cast<size_t>(maxPiece_)) {
        // One piece, the usual case: the message was encoded where its frame's piece goes.
        FinishPieceFrame(out.Data() + start, static_cast<int32_t>(encodedSize), options,
                         PiecePlace{firstPieceSerial, 1, true});
        return true;
    }
    // Several pieces need a head in front of each, but the encoded bytes lie in one run. They are
    // copied aside, out is cut back to start, and the frames are appended from the copy. With a
    // max piece of 4000, 3500 bytes are framed in place above, while 9000 come here.
    thread_local CNxlBuffer encodedKept;
    CScratchBuffer encoded(encodedKept);
    encoded->Append(out.Data() + start + kFrameOverhead, encodedSize);
    out.Resize(start);
    return AppendFrames(encoded->Data(), encoded->Size(), options, firstPieceSerial, out);
}

}  // namespace kelt::net
