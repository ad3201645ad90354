/*
 * Rebuilds whole frames from a byte stream, however the reads cut it. Feed appends a chunk to
 * input_, walks over the complete frames and adds the wanted ones to the caller's vector. Between
 * calls either input_ holds the start of an unfinished frame or skipRemaining_ counts bytes still
 * to discard, never both.
 */
#include "shell/hall_frame_reader.h"

#include <algorithm>

#include "net/aes.h"
#include "shell/hall_link.h"
#include "shell/hall_link_wire.h"

namespace kelt::shell {

void CHallFrameReader::Reset() {
    // Both go together: either one left over would misplace the first header of a new stream.
    input_.clear();
    skipRemaining_ = 0;
}

void CHallFrameReader::Feed(const std::uint8_t* data, std::size_t size, const HallKey* key,
                            bool decipher, std::vector<Delivery>& ready) {
    const std::size_t skipped = std::min(skipRemaining_, size);
    skipRemaining_ -= skipped;
    input_.insert(input_.end(), data + skipped, data + size);
    std::size_t pos = 0;
    while (skipRemaining_ == 0 && input_.size() - pos >= kHallFrameHeaderSize) {
        const std::uint32_t type = hall_wire::GetU32(&input_[pos]);
        const std::uint32_t length = hall_wire::GetU32(&input_[pos + 4]);
        if (length > kHallMaxFrameData) {
            // Too large to hold: skip its data, here and in the reads to come.
            pos += kHallFrameHeaderSize;
            const std::size_t here = std::min<std::size_t>(length, input_.size() - pos);
            pos += here;
            // With length 100000 and 30000 bytes at hand, 70000 remain to skip and pos is at the
            // buffer's end.
            skipRemaining_ = length - here;
            continue;
        }
        if (input_.size() - pos - kHallFrameHeaderSize < length) {
            break;  // incomplete: wait for the rest
        }
        const std::uint8_t* frame = input_.data() + pos + kHallFrameHeaderSize;
        pos += kHallFrameHeaderSize + length;
        // pos is already past this frame, so each continue below drops it without losing step.
        if (!IsHallDeliveryType(type) || length % net::Aes::kBlockSize != 0) {
            continue;
        }
        if (!decipher) {
            ready.emplace_back(type, std::vector<std::uint8_t>(frame, frame + length));
            continue;
        }
        if (key == nullptr) {
            continue;
        }
        std::vector<std::uint8_t> plain(length);
        // An empty delivery is valid and bypasses the cipher.
        if (length == 0 ||
            net::AesEcbDecrypt(key->data(), key->size(), frame, plain.data(), length)) {
            ready.emplace_back(type, std::move(plain));
        }
    }
    // Erased once, after the loop, because frame points into input_.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace kelt::shell
