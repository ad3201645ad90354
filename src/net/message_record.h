#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/byte_order.h"

namespace kelt::net {

class CNxlBuffer;

// Transport flags carried in a LayerHeader.
inline constexpr int32_t NXL_CIPHER_AES = 0x100;
inline constexpr int32_t NXL_COMPRESS_ZLIB = 0x400;

// Request ids the transport reserves for its own notices.
inline constexpr int32_t kNxlNoticeClosed = 1;
inline constexpr int32_t kNxlNoticeError = 2;

// Fixed-size little-endian record: the bytes are the record, fields are read and written at
// their offsets. Zero-filled on construction.
template <size_t N>
class FixedRecord {
public:
    static constexpr size_t kSize = N;

    FixedRecord() = default;
    explicit FixedRecord(const uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, N); }

    int32_t GetInt(size_t offset) const { return GetLe32(bytes_.data() + offset); }
    void SetInt(size_t offset, int32_t value) { PutLe32(bytes_.data() + offset, value); }

    const uint8_t* Bytes() const { return bytes_.data(); }
    uint8_t* Bytes() { return bytes_.data(); }
    void CopyTo(uint8_t* out) const { std::memcpy(out, bytes_.data(), N); }
    void CopyFrom(const uint8_t* in) { std::memcpy(bytes_.data(), in, N); }

    bool operator==(const FixedRecord& other) const = default;

private:
    std::array<uint8_t, N> bytes_{};
};

// 24 bytes carried verbatim; bytes 4-7 hold the request id, the rest belongs to the protocol.
class MessageHeader : public FixedRecord<24> {
public:
    using FixedRecord::FixedRecord;
    int32_t RequestId() const { return GetInt(4); }
    void SetRequestId(int32_t id) { SetInt(4, id); }
};

// The unit callers send, receive and get as a reply. Copying copies the data.
struct MessageRecord {
    MessageHeader header;
    std::vector<uint8_t> data;

    int32_t RequestId() const { return header.RequestId(); }
    int32_t DataLength() const { return static_cast<int32_t>(data.size()); }

    // Serialised form: 24 header bytes, the 4-byte data length, the data.
    size_t SerialisedSize() const { return MessageHeader::kSize + 4 + data.size(); }
    void SerialiseTo(CNxlBuffer& out) const;  // appends
    void SerialiseInto(uint8_t* at) const;    // writes SerialisedSize() bytes at at
    // Parses a serialised message; false when the data length is negative or runs past size.
    bool Parse(const uint8_t* bytes, size_t size);

    bool operator==(const MessageRecord& other) const = default;
};

// Built by the receiver for every delivered message and reply.
class MessageOrigin : public FixedRecord<24> {
public:
    using FixedRecord::FixedRecord;
    int32_t Socket() const { return GetInt(0); }
    void SetSocket(int32_t v) { SetInt(0, v); }
    int32_t MessageSerial() const { return GetInt(4); }
    void SetMessageSerial(int32_t v) { SetInt(4, v); }
    int32_t ExpectReply() const { return GetInt(8); }
    void SetExpectReply(int32_t v) { SetInt(8, v); }
    int32_t ConnectionId() const { return GetInt(12); }
    void SetConnectionId(int32_t v) { SetInt(12, v); }
};

// Put in front of its body by each codec layer.
class LayerHeader : public FixedRecord<20> {
public:
    static constexpr size_t kFlagsOffset = 0;
    static constexpr size_t kInputLengthOffset = 4;
    static constexpr size_t kBodyLengthOffset = 16;

    using FixedRecord::FixedRecord;
    LayerHeader(int32_t flags, int32_t inputLength, int32_t bodyLength) {
        SetFlags(flags);
        SetInputLength(inputLength);
        SetBodyLength(bodyLength);
    }
    // Writes such a header straight into at (kSize bytes): building a record and copying it
    // would read back bytes just stored one field at a time, which stalls the copy.
    static void WriteTo(uint8_t* at, int32_t flags, int32_t inputLength, int32_t bodyLength) {
        std::memset(at, 0, kSize);
        PutLe32(at + kFlagsOffset, flags);
        PutLe32(at + kInputLengthOffset, inputLength);
        PutLe32(at + kBodyLengthOffset, bodyLength);
    }
    int32_t Flags() const { return GetInt(kFlagsOffset); }
    void SetFlags(int32_t v) { SetInt(kFlagsOffset, v); }
    int32_t InputLength() const { return GetInt(kInputLengthOffset); }
    void SetInputLength(int32_t v) { SetInt(kInputLengthOffset, v); }
    int32_t BodyLength() const { return GetInt(kBodyLengthOffset); }
    void SetBodyLength(int32_t v) { SetInt(kBodyLengthOffset, v); }
};

// The 52-byte header of every frame, after the frame's length field.
class FrameHeader : public FixedRecord<52> {
public:
    static constexpr int32_t kMessagePiece = 1;
    static constexpr int32_t kReplyPiece = 2;
    static constexpr size_t kKindOffset = 0;
    static constexpr size_t kPieceSerialOffset = 4;
    static constexpr size_t kCrcFlagOffset = 8;
    static constexpr size_t kCrcValueOffset = 12;
    static constexpr size_t kMessageSerialOffset = 24;
    static constexpr size_t kPieceIndexOffset = 28;
    static constexpr size_t kLastPieceOffset = 32;
    static constexpr size_t kExpectReplyOffset = 40;

    using FixedRecord::FixedRecord;
    int32_t Kind() const { return GetInt(kKindOffset); }
    void SetKind(int32_t v) { SetInt(kKindOffset, v); }
    int32_t PieceSerial() const { return GetInt(kPieceSerialOffset); }
    void SetPieceSerial(int32_t v) { SetInt(kPieceSerialOffset, v); }
    int32_t CrcFlag() const { return GetInt(kCrcFlagOffset); }
    void SetCrcFlag(int32_t v) { SetInt(kCrcFlagOffset, v); }
    uint32_t CrcValue() const { return static_cast<uint32_t>(GetInt(kCrcValueOffset)); }
    void SetCrcValue(uint32_t v) { SetInt(kCrcValueOffset, static_cast<int32_t>(v)); }
    int32_t MessageSerial() const { return GetInt(kMessageSerialOffset); }
    void SetMessageSerial(int32_t v) { SetInt(kMessageSerialOffset, v); }
    int32_t PieceIndex() const { return GetInt(kPieceIndexOffset); }
    void SetPieceIndex(int32_t v) { SetInt(kPieceIndexOffset, v); }
    int32_t LastPiece() const { return GetInt(kLastPieceOffset); }
    void SetLastPiece(int32_t v) { SetInt(kLastPieceOffset, v); }
    int32_t ExpectReply() const { return GetInt(kExpectReplyOffset); }
    void SetExpectReply(int32_t v) { SetInt(kExpectReplyOffset, v); }
};

}  // namespace kelt::net
