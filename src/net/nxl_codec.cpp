/*
 * Turns a serialised message into two nested layers and back: an inner one that may be compressed
 * and an outer one that may be enciphered, each a 20-byte header followed by its body. Encoding
 * compresses first, then enciphers the inner header and body together; decoding goes the other way
 * and returns false at the first check that fails. Each thread keeps its own zlib streams, reset
 * before each message, while the codec object holds the key and the flags.
 */
#include "net/nxl_codec.h"

#include <zlib.h>

#include <cstring>

#include "net/aes.h"
#include "net/nxl_buffer.h"

namespace kelt::net {

namespace {

constexpr size_t kDeflateInputChunk = 32768;
constexpr size_t kDeflateOutputStep = 4096;
constexpr size_t kInflateInputChunk = 4096;
constexpr size_t kInflateOutputStep = 32768;
// Leaves room for both headers, and Encode holds back one cipher block more, so each length it
// writes into a header fits an int32_t.
constexpr int32_t kMaxLayerLength = 0x7fffffff - 2 * static_cast<int32_t>(LayerHeader::kSize);

// A z_stream kept for the thread's next message: setting a stream up costs several times
// compressing a message of a few KB, so each thread resets its own instead. Ended when the
// thread ends.
class ZStream {
public:
    explicit ZStream(bool deflating) : deflating_(deflating) {
        std::memset(&stream_, 0, sizeof stream_);
        ok_ = deflating ? deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                                       Z_DEFAULT_STRATEGY) == Z_OK
                        : inflateInit2(&stream_, 15) == Z_OK;
    }
    ~ZStream() {
        if (ok_) {
            deflating_ ? deflateEnd(&stream_) : inflateEnd(&stream_);
        }
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    // The stream reset for a new message; null when zlib could not set it up.
    z_stream* Fresh() {
        if (!ok_) {
            return nullptr;
        }
        // A reset is needed each time: Compress leaves its stream unfinished, and a failed message
        // may stop anywhere. The stream's memory is kept.
        const int rc = deflating_ ? deflateReset(&stream_) : inflateReset(&stream_);
        return rc == Z_OK ? &stream_ : nullptr;
    }

private:
    z_stream stream_;
    bool deflating_;
    bool ok_ = false;
};

// The calls of one thread share this stream, so a second call ends the use of the pointer from the
// first.
z_stream* ThreadDeflater() {
    thread_local ZStream stream(true);
    return stream.Fresh();
}

z_stream* ThreadInflater() {
    thread_local ZStream stream(false);
    return stream.Fresh();
}

void AppendLayerHeader(CNxlBuffer& out, int32_t flags, int32_t inputLength, int32_t bodyLength) {
    LayerHeader::WriteTo(out.AppendForOverwrite(LayerHeader::kSize), flags, inputLength,
                         bodyLength);
}

// Output size of the cipher: whole blocks, then one more block (the zero-padded rest, or 16
// zero bytes when the input fills its blocks exactly).
size_t CipheredSize(size_t n) {
    // 40 bytes give 48, and 48 give 64.
    return (n / Aes::kBlockSize + 1) * Aes::kBlockSize;
}

}  // namespace

CNxlCodec::CNxlCodec(std::span<const uint8_t> key, int32_t keyBits, int32_t cipherFlags,
                     int32_t compressionFlags)
    : cipherFlags_(cipherFlags), compressionFlags_(compressionFlags) {
    // A length in bits that is not positive, not whole bytes or longer than key sets no key;
    // Encode and Decode then fail once a cipher is asked for. A longer key is cut to keyBits.
    if (keyBits > 0 && keyBits % 8 == 0 && key.size() >= static_cast<size_t>(keyBits / 8)) {
        aes_.SetKey(key.data(), static_cast<size_t>(keyBits / 8));
    }
}

bool CNxlCodec::Compress(const uint8_t* in, size_t size, CNxlBuffer& out) {
    z_stream* s = ThreadDeflater();
    if (s == nullptr) {
        return false;
    }
    uint8_t step[kDeflateOutputStep];
    size_t offset = 0;
    while (offset < size) {
        const size_t chunk = std::min(kDeflateInputChunk, size - offset);
        s->next_in = const_cast<Bytef*>(in + offset);
        s->avail_in = static_cast<uInt>(chunk);
        offset += chunk;
        do {
            s->next_out = step;
            s->avail_out = sizeof step;
            // The flush brings out all input so far, on a byte boundary, which is why a peer can
            // read the whole message from a stream that never ends.
            const int rc = deflate(s, Z_SYNC_FLUSH);
            // Z_BUF_ERROR only means there was nothing left to do, as when the round before filled
            // step exactly.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return false;
            }
            out.Append(step, sizeof step - s->avail_out);
        } while (s->avail_out == 0);
    }
    // The stream is left unfinished on purpose: no final block and no Adler-32 trailer.
    return true;
}

bool CNxlCodec::Decompress(const uint8_t* in, size_t size, CNxlBuffer& out, size_t maxOut) {
    z_stream* s = ThreadInflater();
    if (s == nullptr) {
        return false;
    }
    CNxlBuffer step;
    step.Resize(kInflateOutputStep);
    const size_t before = out.Size();
    size_t offset = 0;
    bool ended = false;
    while (offset < size && !ended) {
        const size_t chunk = std::min(kInflateInputChunk, size - offset);
        s->next_in = const_cast<Bytef*>(in + offset);
        s->avail_in = static_cast<uInt>(chunk);
        offset += chunk;
        do {
            s->next_out = step.Data();
            s->avail_out = static_cast<uInt>(kInflateOutputStep);
            const int rc = inflate(s, Z_SYNC_FLUSH);
            out.Append(step.Data(), kInflateOutputStep - s->avail_out);
            // Counts only what this call added. The test follows each step, so the limit can be
            // passed by at most 32768 bytes before the call gives up.
            if (out.Size() - before > maxOut) {
                return false;  // a bomb, or not one of our peers: no message is this large
            }
            if (rc == Z_STREAM_END) {
                ended = true;  // a peer that finishes its stream: its output still counts
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return false;
            }
        } while (s->avail_out == 0);
    }
    // No output counts as a failure, so a compressed body cannot decode to an empty message.
    return out.Size() > before;
}

bool CNxlCodec::Encode(CNxlBuffer& buffer) const {
    const size_t messageLength = buffer.Size();
    if (messageLength > static_cast<size_t>(kMaxLayerLength) - Aes::kBlockSize) {
        return false;
    }
    const auto n = static_cast<int32_t>(messageLength);

    // Compression layer (inner).
    CNxlBuffer compressed;
    // If compression fails or yields nothing, as for an empty message, the body is stored as it is
    // and the inner flags are 0.
    const bool compress = (compressionFlags_ & NXL_COMPRESS_ZLIB) != 0 &&
                          Compress(buffer.Data(), messageLength, compressed) &&
                          !compressed.Empty() &&
                          compressed.Size() <= static_cast<size_t>(kMaxLayerLength);
    const uint8_t* body = compress ? compressed.Data() : buffer.Data();
    const size_t bodyLength = compress ? compressed.Size() : messageLength;
    const size_t innerLength = LayerHeader::kSize + bodyLength;
    const bool cipher = cipherFlags_ != 0;
    if (cipher && !aes_.HasKey()) {
        return false;
    }
    // 100 uncompressed bytes make an inner layer of 120 and, enciphered, an outer body of 128, 148
    // bytes in all. The outer header records both lengths, since the decoder needs the 120 to cut
    // the padding off again.
    const size_t outerBody = cipher ? CipheredSize(innerLength) : innerLength;

    // Both headers and the body in one go, then the cipher over the inner layer in place.
    CNxlBuffer out;
    out.Reserve(LayerHeader::kSize + outerBody);
    AppendLayerHeader(out, cipher ? cipherFlags_ : 0, static_cast<int32_t>(innerLength),
                      static_cast<int32_t>(outerBody));
    AppendLayerHeader(out, compress ? compressionFlags_ : 0, n, static_cast<int32_t>(bodyLength));
    out.Append(body, bodyLength);
    if (cipher) {
        out.Resize(LayerHeader::kSize + outerBody);  // the padding bytes are zero
        uint8_t* enciphered = out.Data() + LayerHeader::kSize;
        if (!aes_.EncryptEcb(enciphered, enciphered, outerBody)) {
            return false;
        }
    }
    // buffer is replaced only here, so a failed call leaves the message in it.
    buffer = std::move(out);
    return true;
}

bool CNxlCodec::Decode(CNxlBuffer& buffer) const {
    // Decode clears its output before it reads the input, so the two cannot share a buffer.
    CNxlBuffer out;
    if (!Decode(buffer.Data(), buffer.Size(), out)) {
        return false;
    }
    buffer = std::move(out);
    return true;
}

// Tries the key on the first 32 enciphered bytes alone, which works because ECB blocks do not
// depend on each other. The inner header found there is then compared with the lengths in the
// outer one.
bool CNxlCodec::KeyOpens(const uint8_t* in, size_t size) const {
    constexpr size_t kProbe = 2 * Aes::kBlockSize;  // covers the whole inner header
    if (!aes_.HasKey() || size < LayerHeader::kSize + kProbe) {
        return false;
    }
    const LayerHeader outer(in);
    const size_t body = size - LayerHeader::kSize;
    if ((outer.Flags() & NXL_CIPHER_AES) == 0 || outer.BodyLength() < 0 ||
        static_cast<size_t>(outer.BodyLength()) != body || body % Aes::kBlockSize != 0 ||
        outer.InputLength() < static_cast<int32_t>(LayerHeader::kSize) ||
        static_cast<size_t>(outer.InputLength()) > body) {
        return false;
    }
    uint8_t probe[kProbe];
    if (!aes_.DecryptEcb(in + LayerHeader::kSize, probe, kProbe)) {
        return false;
    }
    const LayerHeader inner(probe);
    // An outer input length of 120 calls for an inner body length of 100, and without compression
    // an inner input length of 100 too.
    const int32_t innerBody = outer.InputLength() - static_cast<int32_t>(LayerHeader::kSize);
    // A wrong key passes these by chance once in about 2^63 messages.
    return (inner.Flags() == 0 || inner.Flags() == NXL_COMPRESS_ZLIB) &&
           inner.BodyLength() == innerBody &&
           (inner.Flags() != 0 || inner.InputLength() == innerBody);
}

// out holds first the inner layer, then its body, then the message. in must not point into out,
// and after a failure out may hold leftovers of any of these stages.
bool CNxlCodec::Decode(const uint8_t* in, size_t size, CNxlBuffer& out) const {
    // Cipher layer.
    if (size < LayerHeader::kSize) {
        return false;
    }
    const LayerHeader outer(in);
    in += LayerHeader::kSize;
    size -= LayerHeader::kSize;
    out.Clear();
    if (outer.Flags() != 0) {
        if (outer.BodyLength() < 0 || outer.InputLength() < 0 ||
            size != static_cast<size_t>(outer.BodyLength()) ||
            size < static_cast<size_t>(outer.InputLength()) ||
            (outer.Flags() & NXL_CIPHER_AES) == 0 || size % Aes::kBlockSize != 0) {
            return false;
        }
        if (!aes_.DecryptEcb(in, out.AppendForOverwrite(size), size)) {
            return false;
        }
        // Cuts the padding off; the checks above ensure this never lengthens the content.
        out.Resize(static_cast<size_t>(outer.InputLength()));
    } else if (cipherRequired_) {
        return false;
    } else {
        out.Append(in, size);
    }

    // Compression layer.
    if (out.Size() < LayerHeader::kSize) {
        return false;
    }
    const LayerHeader inner(out.Data());
    out.Drop(LayerHeader::kSize);
    if (inner.Flags() == 0) {
        return true;
    }
    if (inner.BodyLength() < 0 || out.Size() != static_cast<size_t>(inner.BodyLength()) ||
        (inner.Flags() & NXL_COMPRESS_ZLIB) == 0) {
        return false;
    }
    CNxlBuffer plain;
    if (!Decompress(out.Data(), out.Size(), plain, maxPlain_)) {
        return false;
    }
    out = std::move(plain);
    return true;
}

bool CNxlCodec::EncodeRecord(const MessageRecord& record, CNxlBuffer& out) const {
    out.Clear();
    return AppendEncodedRecord(record, out);
}

bool CNxlCodec::AppendEncodedRecord(const MessageRecord& record, CNxlBuffer& out) const {
    const size_t n = record.SerialisedSize();
    // Compression, no cipher or an overlong record takes the general way through Encode, which
    // also refuses the overlong one.
    if ((compressionFlags_ & NXL_COMPRESS_ZLIB) != 0 || cipherFlags_ == 0 ||
        n > static_cast<size_t>(kMaxLayerLength) - Aes::kBlockSize) {
        CNxlBuffer encoded;
        record.SerialiseTo(encoded);
        if (!Encode(encoded)) {
            return false;
        }
        out.Append(encoded);
        return true;
    }
    // Cipher on, compression off: the layers are written around the record directly, in
    // room taken once.
    if (!aes_.HasKey()) {
        return false;
    }
    // Remembered so that a failed cipher can take the new bytes off again and keep what out held
    // before.
    const size_t start = out.Size();
    // A record with 10 data bytes serialises to 38: inner layer 58, outer body 64, so 84 bytes are
    // appended, 6 of them padding.
    const size_t innerLength = LayerHeader::kSize + n;
    const size_t outerBody = CipheredSize(innerLength);
    uint8_t* at = out.AppendForOverwrite(LayerHeader::kSize + outerBody);
    LayerHeader::WriteTo(at, cipherFlags_, static_cast<int32_t>(innerLength),
                         static_cast<int32_t>(outerBody));
    uint8_t* enciphered = at + LayerHeader::kSize;
    LayerHeader::WriteTo(enciphered, 0, static_cast<int32_t>(n), static_cast<int32_t>(n));
    record.SerialiseInto(enciphered + LayerHeader::kSize);
    std::memset(enciphered + innerLength, 0, outerBody - innerLength);  // the padding is zero
    if (!aes_.EncryptEcb(enciphered, enciphered, outerBody)) {
        out.Resize(start);
        return false;
    }
    return true;
}

bool EncodeMessage(const MessageRecord& record, const CNxlCodec& codec, CNxlBuffer& out) {
    return codec.EncodeRecord(record, out);
}

bool DecodeMessage(const uint8_t* encoded, size_t size, const CNxlCodec& codec,
                   MessageRecord& record) {
    thread_local CNxlBuffer plainKept;
    CScratchBuffer plain(plainKept);
    // record is changed only when both steps succeed.
    return codec.Decode(encoded, size, *plain) && record.Parse(plain->Data(), plain->Size());
}

}  // namespace kelt::net
