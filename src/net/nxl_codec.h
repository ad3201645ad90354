#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/aes.h"
#include "net/message_record.h"

namespace kelt::net {

class CNxlBuffer;

// The codec values of one connection. The key is a setting supplied by the caller (16, 24 or
// 32 bytes); it is never logged.
struct NxlCodecSettings {
    std::vector<uint8_t> key;
    int32_t keyBits = 0;           // 128, 192 or 256
    int32_t cipherFlags = 0;       // 0 or NXL_CIPHER_AES
    int32_t compressionFlags = 0;  // 0 or NXL_COMPRESS_ZLIB
};

// Two layers around a serialised message: the compression layer (zlib, inner) and the
// cipher layer (AES-ECB, outer), each behind a 20-byte LayerHeader. The key is expanded once
// when the codec is built, so one codec may serve many messages (and threads: Encode and
// Decode do not change it).
class CNxlCodec {
public:
    CNxlCodec(std::span<const uint8_t> key, int32_t keyBits, int32_t cipherFlags,
              int32_t compressionFlags);
    explicit CNxlCodec(const NxlCodecSettings& settings)
        : CNxlCodec(settings.key, settings.keyBits, settings.cipherFlags,
                    settings.compressionFlags) {}

    // The largest serialised message Decode inflates by default; a peer's own limit is set
    // with SetMaxPlainSize.
    static constexpr size_t kDefaultMaxPlain = 1 << 20;

    // A receiver that trusts only its own key refuses messages without the cipher layer.
    void SetCipherRequired(bool required) { cipherRequired_ = required; }
    // Decode fails on a message that inflates past this many bytes.
    void SetMaxPlainSize(size_t bytes) { maxPlain_ = bytes; }

    // Whether an encoded message was enciphered with this codec's key: its first blocks
    // decipher to an inner layer header that fits the outer one. Cheap (two blocks), for
    // finding the key of a connection among many before decoding with it.
    bool KeyOpens(const uint8_t* encoded, size_t size) const;

    // Replaces a serialised message by the encoded message. False when the cipher is on and
    // the key does not fit the key length.
    bool Encode(CNxlBuffer& buffer) const;
    // Replaces an encoded message by the serialised message. Which layers to undo is read
    // from the incoming headers; only the key comes from this codec.
    bool Decode(CNxlBuffer& buffer) const;
    // The same from bytes the caller keeps; out receives the serialised message.
    bool Decode(const uint8_t* encoded, size_t size, CNxlBuffer& out) const;

    // Serialises record and encodes it into out (one copy of the data when compression is
    // off). False as for Encode.
    bool EncodeRecord(const MessageRecord& record, CNxlBuffer& out) const;
    // The same, appended after what out holds (left as it was on failure).
    bool AppendEncodedRecord(const MessageRecord& record, CNxlBuffer& out) const;

    // The layer functions on their own (used by Encode/Decode, the tests and the benchmark).
    static bool Compress(const uint8_t* in, size_t size, CNxlBuffer& out);
    // Decompress appends at most maxOut bytes and fails past them; it allocates only for
    // what it has inflated, never by the size a header claims.
    static bool Decompress(const uint8_t* in, size_t size, CNxlBuffer& out,
                           size_t maxOut = kDefaultMaxPlain);

private:
    Aes aes_;  // expanded key; without a usable key the cipher layer fails
    int32_t cipherFlags_;
    int32_t compressionFlags_;
    bool cipherRequired_ = false;
    size_t maxPlain_ = kDefaultMaxPlain;
};

// Serialises, encodes and returns the encoded message in out; false when encoding fails.
bool EncodeMessage(const MessageRecord& record, const CNxlCodec& codec, CNxlBuffer& out);
// Decodes an encoded message and parses the record; false drops the message.
bool DecodeMessage(const uint8_t* encoded, size_t size, const CNxlCodec& codec,
                   MessageRecord& record);

}  // namespace kelt::net
