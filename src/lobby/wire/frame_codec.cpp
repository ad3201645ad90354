#include "lobby/wire/frame_codec.h"

namespace kelt::lobby::wire {

std::string EncodeFrame(Envelope envelope) {
    envelope.set_version(kWireVersion);
    const std::string body = envelope.SerializeAsString();
    std::string out(4, '\0');
    const auto n = static_cast<uint32_t>(body.size());
    // Lowest byte first: a body of 300 bytes (0x12c) gives 2c 01 00 00.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    }
    out += body;
    return out;
}

void CFrameReader::Append(const uint8_t* data, size_t size) {
    if (broken_) {
        return;
    }
    buffer_.append(reinterpret_cast<const char*>(data), size);
}

CFrameReader::Status CFrameReader::Next(Envelope* out) {
    if (broken_) {
        return Status::kBad;
    }
    const size_t available = buffer_.size() - start_;
    if (available < 4) {
        return Status::kNeedMore;
    }
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        n |= static_cast<uint32_t>(static_cast<uint8_t>(buffer_[start_ + i])) << (8 * i);
    }
    if (n > kMaxFrameBytes) {
        broken_ = true;
        return Status::kBad;
    }
    if (available < 4 + static_cast<size_t>(n)) {
        return Status::kNeedMore;
    }
    Envelope e;
    const bool parsed = e.ParseFromArray(buffer_.data() + start_ + 4, static_cast<int>(n));
    start_ += 4 + n;
    if (start_ == buffer_.size()) {
        // All taken: the room goes too, so that an idle connection holds none (it grows again
        // only for the bytes of a frame still to come).
        std::string().swap(buffer_);
        start_ = 0;
    } else if (start_ > kMaxFrameBytes) {  // drop the consumed prefix now and then
        buffer_.erase(0, start_);
        start_ = 0;
    }
    if (!parsed) {
        broken_ = true;
        return Status::kBad;
    }
    if (e.version() != kWireVersion) {
        return Status::kWrongVersion;
    }
    *out = std::move(e);
    return Status::kFrame;
}

}  // namespace kelt::lobby::wire
