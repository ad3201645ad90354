// Bytes from a lobby peer into the frame reader, cut into pieces as the network would: the
// first byte picks the piece size. Every envelope that comes out is serialized again, as the
// lobby does when it answers or forwards.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lobby/wire/frame_codec.h"

using kelt::lobby::wire::CFrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = 1 + data[0] % 64;
    CFrameReader reader;
    kelt::lobby::wire::Envelope e;
    for (size_t at = 1; at < size; at += piece) {
        reader.Append(data + at, std::min(piece, size - at));
        for (;;) {
            const auto status = reader.Next(&e);
            if (status == CFrameReader::Status::kFrame) {
                (void)kelt::lobby::wire::EncodeFrame(e);
                continue;
            }
            if (status == CFrameReader::Status::kWrongVersion) {
                continue;
            }
            if (status == CFrameReader::Status::kBad) {
                return 0;
            }
            break;
        }
    }
    return 0;
}
