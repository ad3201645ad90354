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
constexpr int32_t kMaxLayerLength = 0x7fffffff - 2 * static_cast<int32_t>(LayerHeader::kSize);

// Owns a z_stream and ends it on every path.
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

    bool ok() const { return ok_; }
    z_stream* get() { return &stream_; }

private:
    z_stream stream_;
    bool deflating_;
    bool ok_ = false;
};

void AppendLayerHeader(CNxlBuffer& out, int32_t flags, int32_t inputLength, int32_t bodyLength) {
    const LayerHeader header(flags, inputLength, bodyLength);
    out.Append(header.Bytes(), LayerHeader::kSize);
}

// Output size of the cipher: whole blocks, then one more block (the zero-padded rest, or 16
// zero bytes when the input fills its blocks exactly).
size_t CipheredSize(size_t n) { return (n / Aes::kBlockSize + 1) * Aes::kBlockSize; }

}  // namespace

CNxlCodec::CNxlCodec(std::span<const uint8_t> key, int32_t keyBits, int32_t cipherFlags,
                     int32_t compressionFlags)
    : key_(key),
      keyBits_(keyBits),
      cipherFlags_(cipherFlags),
      compressionFlags_(compressionFlags) {}

bool CNxlCodec::Compress(const uint8_t* in, size_t size, CNxlBuffer& out) {
    ZStream z(true);
    if (!z.ok()) {
        return false;
    }
    z_stream* s = z.get();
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
            const int rc = deflate(s, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return false;
            }
            out.Append(step, sizeof step - s->avail_out);
        } while (s->avail_out == 0);
    }
    // The stream is left unfinished on purpose: no final block and no Adler-32 trailer.
    return true;
}

bool CNxlCodec::Decompress(const uint8_t* in, size_t size, CNxlBuffer& out) {
    ZStream z(false);
    if (!z.ok()) {
        return false;
    }
    z_stream* s = z.get();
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
            if (rc == Z_STREAM_END) {
                ended = true;  // a peer that finishes its stream: its output still counts
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return false;
            }
        } while (s->avail_out == 0);
    }
    return out.Size() > before;
}

bool CNxlCodec::Encode(CNxlBuffer& buffer) const {
    const size_t messageLength = buffer.Size();
    if (messageLength > static_cast<size_t>(kMaxLayerLength) - Aes::kBlockSize) {
        return false;
    }
    const auto n = static_cast<int32_t>(messageLength);

    // Compression layer (inner).
    CNxlBuffer inner;
    CNxlBuffer compressed;
    if ((compressionFlags_ & NXL_COMPRESS_ZLIB) != 0 &&
        Compress(buffer.Data(), messageLength, compressed) && !compressed.Empty() &&
        compressed.Size() <= static_cast<size_t>(kMaxLayerLength)) {
        AppendLayerHeader(inner, compressionFlags_, n, static_cast<int32_t>(compressed.Size()));
        inner.Append(compressed);
    } else {
        AppendLayerHeader(inner, 0, n, n);
        inner.Append(buffer);
    }

    // Cipher layer (outer) over the whole inner layer, its header included.
    const auto innerLength = static_cast<int32_t>(inner.Size());
    buffer.Clear();
    if (cipherFlags_ == 0) {
        AppendLayerHeader(buffer, 0, innerLength, innerLength);
        buffer.Append(inner);
        return true;
    }
    Aes aes;
    if (keyBits_ % 8 != 0 || key_.size() < static_cast<size_t>(keyBits_ / 8) ||
        !aes.SetKey(key_.data(), static_cast<size_t>(keyBits_ / 8))) {
        return false;
    }
    const size_t body = CipheredSize(inner.Size());
    AppendLayerHeader(buffer, cipherFlags_, innerLength, static_cast<int32_t>(body));
    buffer.Resize(LayerHeader::kSize + body);  // the padding bytes are zero
    uint8_t* out = buffer.Data() + LayerHeader::kSize;
    std::memcpy(out, inner.Data(), inner.Size());
    return aes.EncryptEcb(out, out, body);
}

bool CNxlCodec::Decode(CNxlBuffer& buffer) const {
    // Cipher layer.
    if (buffer.Size() < LayerHeader::kSize) {
        return false;
    }
    LayerHeader outer(buffer.Data());
    buffer.Drop(LayerHeader::kSize);
    if (outer.Flags() != 0) {
        const size_t rest = buffer.Size();
        if (outer.BodyLength() < 0 || outer.InputLength() < 0 ||
            rest != static_cast<size_t>(outer.BodyLength()) ||
            rest < static_cast<size_t>(outer.InputLength()) ||
            (outer.Flags() & NXL_CIPHER_AES) == 0 || rest % Aes::kBlockSize != 0) {
            return false;
        }
        Aes aes;
        if (keyBits_ % 8 != 0 || key_.size() < static_cast<size_t>(keyBits_ / 8) ||
            !aes.SetKey(key_.data(), static_cast<size_t>(keyBits_ / 8)) ||
            !aes.DecryptEcb(buffer.Data(), buffer.Data(), rest)) {
            return false;
        }
        buffer.Resize(static_cast<size_t>(outer.InputLength()));
    }

    // Compression layer.
    if (buffer.Size() < LayerHeader::kSize) {
        return false;
    }
    LayerHeader inner(buffer.Data());
    buffer.Drop(LayerHeader::kSize);
    if (inner.Flags() == 0) {
        return true;
    }
    if (inner.BodyLength() < 0 || buffer.Size() != static_cast<size_t>(inner.BodyLength()) ||
        (inner.Flags() & NXL_COMPRESS_ZLIB) == 0) {
        return false;
    }
    CNxlBuffer plain;
    if (!Decompress(buffer.Data(), buffer.Size(), plain)) {
        return false;
    }
    buffer = std::move(plain);
    return true;
}

bool EncodeMessage(const MessageRecord& record, const CNxlCodec& codec, CNxlBuffer& out) {
    out.Clear();
    record.SerialiseTo(out);
    return codec.Encode(out);
}

bool DecodeMessage(const uint8_t* encoded, size_t size, const CNxlCodec& codec,
                   MessageRecord& record) {
    CNxlBuffer buffer(encoded, size);
    return codec.Decode(buffer) && record.Parse(buffer.Data(), buffer.Size());
}

}  // namespace kelt::net
