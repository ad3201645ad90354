// Bytes into the receive state machine and the completion of messages and replies. The first
// bytes set the expected reply and where the stream is split between reads; with the low bit
// of the first byte set, the rest is cut into frames by the harness (valid lengths and CRCs),
// so that the fuzzer spends its time on the assembly rules rather than on the CRC.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/byte_order.h"
#include "net/frames.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"

using namespace kelt::net;

namespace {

const std::vector<uint8_t> kKey = {0x6b, 0x65, 0x6c, 0x74, 0x2d, 0x66, 0x75, 0x7a,
                                   0x7a, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x31, 0x36};

// Input as records {kind, serial, index, last, piece length, piece...} of single bytes.
CNxlBuffer BuildFrames(const uint8_t* data, size_t size) {
    CNxlBuffer stream;
    size_t offset = 0;
    while (size - offset >= 5) {
        FrameHeader header;
        header.SetKind(data[offset] % 4);
        header.SetMessageSerial(data[offset + 1] % 8);
        header.SetPieceIndex(data[offset + 2] % 8);
        header.SetLastPiece(data[offset + 3] & 1);
        header.SetExpectReply((data[offset + 3] >> 1) & 1);
        size_t n = data[offset + 4];
        offset += 5;
        n = std::min(n, size - offset);
        BuildFrame(data + offset, static_cast<int32_t>(n), header, true, stream);
        offset += n;
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 1 << 16) {
        return 0;
    }
    const bool harnessFrames = (data[0] & 1) != 0;
    // Bytes the receiver may write into (CRC checked in place) or must leave alone (on a copy).
    const bool inPlace = (data[0] & 2) != 0;
    const int32_t expectedReply = data[1] % 8;
    const size_t splitEvery = 1 + data[2];
    CNxlBuffer stream =
        harnessFrames ? BuildFrames(data + 3, size - 3) : CNxlBuffer(data + 3, size - 3);

    const CNxlCodec codec(kKey, 128, NXL_CIPHER_AES, 0);
    PeerEntry entry;
    entry.SetExpectedReply(expectedReply);
    CNxlDeliveries out;
    for (size_t offset = 0; offset < stream.Size(); offset += splitEvery) {
        const size_t n = std::min(splitEvery, stream.Size() - offset);
        const bool ok = inPlace ? entry.Receive(stream.Data() + offset, n, codec, out)
                                : entry.Receive(static_cast<const uint8_t*>(stream.Data() + offset),
                                                n, codec, out);
        if (!ok) {
            break;  // the connection would be reported broken here
        }
    }
    return 0;
}
