#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lobby/wire/lobby.pb.h"

namespace kelt::lobby::wire {

// The one message version this build speaks; an envelope of another version is skipped, so
// that a newer peer's additions change nothing here.
constexpr uint32_t kWireVersion = 1;
// No frame of the lobby protocol comes near this; a longer length ends the connection
// before a byte of it is kept.
constexpr size_t kMaxFrameBytes = 64 * 1024;

// Length (4 bytes, little-endian) and the serialized envelope, version set.
std::string EncodeFrame(Envelope envelope);

// Collects the bytes of a connection and cuts them into envelopes.
class CFrameReader {
public:
    enum class Status {
        kNeedMore,      // no whole frame yet
        kFrame,         // *out holds the next envelope
        kWrongVersion,  // a well-formed envelope of another version: ignore it
        kBad,           // oversized or malformed: the connection must end
    };

    void Append(const uint8_t* data, size_t size);
    Status Next(Envelope* out);
    size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace kelt::lobby::wire
