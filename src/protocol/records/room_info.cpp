/*
 * Fills the two fixed-size hall records from received bytes through one shared helper,
 * LoadFixedRecord.
 */
#include "protocol/records/room_info.h"

#include <algorithm>
#include <cstring>

namespace kelt::protocol {

bool RoomInfo::Load(ByteView data) {
    return LoadFixedRecord(bytes_, data);
}

bool TableInfo::Load(ByteView data) {
    return LoadFixedRecord(bytes_, data);
}

}  // namespace kelt::protocol
