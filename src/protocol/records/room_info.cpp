#include "protocol/records/room_info.h"

#include <algorithm>
#include <cstring>

namespace kelt::protocol {

namespace {

template <std::size_t N>
bool LoadInto(std::array<std::uint8_t, N>& bytes, ByteView data) {
    bytes.fill(0);
    const std::size_t n = std::min(N, data.size());
    if (n > 0) {
        std::memcpy(bytes.data(), data.data(), n);
    }
    return data.size() >= N;
}

}  // namespace

bool RoomInfo::Load(ByteView data) {
    return LoadInto(bytes_, data);
}

bool TableInfo::Load(ByteView data) {
    return LoadInto(bytes_, data);
}

}  // namespace kelt::protocol
