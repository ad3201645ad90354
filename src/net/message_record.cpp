/*
 * Writes a message as header, little-endian data length and data, and reads that form back after
 * checking the length against the bytes available.
 */
#include "net/message_record.h"

#include "net/nxl_buffer.h"

namespace kelt::net {

void MessageRecord::SerialiseTo(CNxlBuffer& out) const {
    uint8_t length[4];
    PutLe32(length, DataLength());
    out.Append(header.Bytes(), MessageHeader::kSize);
    out.Append(length, sizeof length);
    out.Append(data.data(), data.size());
}

bool MessageRecord::Parse(const uint8_t* bytes, size_t size) {
    if (size < MessageHeader::kSize + 4) {
        return false;
    }
    const int32_t length = GetLe32(bytes + MessageHeader::kSize);
    const size_t rest = size - MessageHeader::kSize - 4;
    // Extra bytes after the data are ignored. header and data are changed only after this check,
    // so a failed Parse leaves the record as it was.
    if (length < 0 || static_cast<size_t>(length) > rest) {
        return false;
    }
    header.CopyFrom(bytes);
    const uint8_t* body = bytes + MessageHeader::kSize + 4;
    data.assign(body, body + length);
    return true;
}

}  // namespace kelt::net
