/*
 * Packs and unpacks reply data as 32-bit integers in a fixed order. Each Decode fills its output
 * before the result is known, so a false return can leave it partly filled.
 */
#include "protocol/records/replies.h"

namespace kelt::protocol {

Bytes VersionReply::Encode() const {
    ByteWriter w(kSize);
    w.I32(major).I32(minor);
    return w.Take();
}

bool VersionReply::Decode(ByteView data, VersionReply& out) {
    ByteReader r(data);
    out.major = r.I32();
    out.minor = r.I32();
    return r.Ok();
}

Bytes TurnReply::Encode() const {
    ByteWriter w(kSize);
    w.I32(nextChair).I32(flag);
    return w.Take();
}

bool TurnReply::Decode(ByteView data, TurnReply& out) {
    ByteReader r(data);
    out.nextChair = r.I32();
    out.flag = r.I32();
    return r.Ok();
}

Bytes PlayRejectedReply::Encode() const {
    ByteWriter w(kHeadSize + 4 * hand.size());
    w.I32At(20, static_cast<std::int32_t>(hand.size()));
    w.Seek(kHeadSize);
    for (std::int32_t c : hand) {
        w.I32(c);
    }
    return w.Take();
}

bool PlayRejectedReply::Decode(ByteView data, PlayRejectedReply& out) {
    ByteReader r(data);
    const std::int32_t m = r.I32At(20);
    out.hand.clear();
    r.Seek(kHeadSize);
    // Checking for 4 remaining bytes before each read stops at the end of the data, so a huge
    // count cannot grow the vector beyond what arrived.
    for (std::int32_t i = 0; i < m && r.Has(4); ++i) {
        out.hand.push_back(r.I32());
    }
    // A count of 5 with 12 bytes after the head yields 3 codes and false. A negative count skips
    // the loop and fails here.
    return r.Ok() && m >= 0 && static_cast<std::size_t>(m) == out.hand.size();
}

Bytes ValueReply::Encode() const {
    ByteWriter w(kSize);
    w.I32(value);
    return w.Take();
}

bool ValueReply::Decode(ByteView data, ValueReply& out) {
    ByteReader r(data);
    out.value = r.I32();
    return r.Ok();
}

}  // namespace kelt::protocol
