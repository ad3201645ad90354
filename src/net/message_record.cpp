/*
 * Writes a message record as header, data length and data in one run of bytes, and reads it back.
 */
#include "net/message_record.h"

#include "net/nxl_buffer.h"

namespace kelt::net {

void MessageRecord::SerialiseTo(CNxlBuffer& out) const {
    SerialiseInto(out.AppendForOverwrite(SerialisedSize()));
}

void MessageRecord::SerialiseInto(uint8_t* at) const {
    header.CopyTo(at);
    PutLe32(at + MessageHeader::kSize, DataLength());
    if (!data.empty()) {
        std::memcpy(at + MessageHeader::kSize + 4, data.data(), data.size());
    }
}

bool MessageRecord::Parse(const uint8_t* bytes, size_t size) {
    if (size < MessageHeader::kSize + 4) {
        return false;
    }
    const int32_t length = GetLe32(bytes + MessageHeader::kSize);
    const size_t rest = size - MessageHeader::kSize - 4;
    if (length < 0 || static_cast<size_t>(length) > rest) {
        return false;
    }
    // Nothing in the record changes until the length has passed its checks, so a failed parse
    // leaves it as it was; bytes after the data are ignored.
    header.CopyFrom(bytes);
    const uint8_t* body = bytes + MessageHeader::kSize + 4;
    data.assign(body, body + length);
    return true;
}

}  // namespace kelt::net
