// Bytes into Decode. The first byte picks how much of the input the harness wraps itself, so
// that the fuzzer reaches the inner layers behind a valid cipher layer too.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/aes.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"

using namespace kelt::net;

namespace {

const std::vector<uint8_t> kKey = {0x6b, 0x65, 0x6c, 0x74, 0x2d, 0x66, 0x75, 0x7a,
                                   0x7a, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x31, 0x36};

// Enciphers body as the cipher layer would, with a correct header.
CNxlBuffer CipherLayer(const CNxlBuffer& body) {
    const size_t padded = (body.Size() / 16 + 1) * 16;
    CNxlBuffer out;
    const LayerHeader header(NXL_CIPHER_AES, static_cast<int32_t>(body.Size()),
                             static_cast<int32_t>(padded));
    out.Append(header.Bytes(), LayerHeader::kSize);
    out.Resize(LayerHeader::kSize + padded);
    std::copy(body.Data(), body.Data() + body.Size(), out.Data() + LayerHeader::kSize);
    AesEcbEncrypt(kKey.data(), 16, out.Data() + LayerHeader::kSize, out.Data() + LayerHeader::kSize,
                  padded);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
    CNxlBuffer input(data + 1, size - 1);
    CNxlBuffer encoded;
    if (mode == 0) {
        encoded = input;  // the whole encoded message as it came
    } else if (mode == 1) {
        encoded = CipherLayer(input);  // the compression layer and record behind a valid cipher
    } else {
        CNxlBuffer inner;  // a compressed body behind valid headers
        const LayerHeader header(NXL_COMPRESS_ZLIB, 0, static_cast<int32_t>(input.Size()));
        inner.Append(header.Bytes(), LayerHeader::kSize);
        inner.Append(input);
        encoded = CipherLayer(inner);
    }
    // As the server holds a connection's key: nothing inflates past the bound.
    CNxlCodec strict(kKey, 128, NXL_CIPHER_AES, 0);
    strict.SetCipherRequired(true);
    strict.SetMaxPlainSize(4096);
    CNxlBuffer plain;
    if (strict.Decode(encoded.Data(), encoded.Size(), plain) && plain.Size() > 4096) {
        __builtin_trap();
    }
    const CNxlCodec codec(kKey, 128, NXL_CIPHER_AES, 0);
    MessageRecord record;
    if (DecodeMessage(encoded.Data(), encoded.Size(), codec, record)) {
        // What decodes must encode and decode back to itself.
        CNxlBuffer again;
        if (!EncodeMessage(record, codec, again)) {
            __builtin_trap();
        }
        // The probe that picks a connection's key opens whatever the encoder makes.
        if (!codec.KeyOpens(again.Data(), again.Size())) {
            __builtin_trap();
        }
        MessageRecord back;
        if (!DecodeMessage(again.Data(), again.Size(), codec, back) || !(back == record)) {
            __builtin_trap();
        }
    }
    return 0;
}
