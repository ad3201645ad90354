// Bytes from the game server and the hall into the table session: the first byte picks a
// notification or hall delivery type, the rest is its data. Nothing may read past a record,
// crash or leave the roster inconsistent.
#include <cstddef>
#include <cstdint>

#include "net/nxl_notification.h"
#include "protocol/card_game_connection.h"
#include "protocol/codes.h"
#include "protocol/roster.h"
#include "protocol/round_status.h"
#include "protocol/table_session.h"

namespace {

using namespace kelt::protocol;

constexpr std::size_t kNotificationCount = kTableNotifications.size();
constexpr std::size_t kHallCount = kHallDeliveryTypes.size();

struct Fixture {
    ClientIdentity identity;
    CRoster roster;
    CRoundStatus round;
    SessionResult result;
    CCardGameConnection connection{identity, roster, round, result};
    SessionContext context{identity, roster, round, result, connection, {}};
    Bytes hallKey = Bytes(16, 7);
    CTableSession session{context, hallKey};

    Fixture() {
        identity.userId = 1001;
        identity.tableNo = 5;
        identity.chairNo = 2;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    Fixture f;
    const std::uint8_t selector = data[0];
    const ByteView body(data + 1, size - 1);
    if (selector < kNotificationCount) {
        kelt::net::NxlNotification n;
        n.origin.SetConnectionId(f.connection.GetConnectionId());
        n.record.header.SetRequestId(kTableNotifications[selector]);
        n.record.data.assign(body.begin(), body.end());
        f.session.OnNotify(n);
    } else {
        const std::int32_t type = kHallDeliveryTypes[selector % kHallCount];
        f.session.OnHallDeliveryDeciphered(type, body);
        f.session.OnHallDelivery(type, body);
    }
    for (int chair = 0; chair < kMaxPlayers; ++chair) {
        const std::int32_t user = f.roster.GetChairUser(chair);
        if (user != 0 && f.roster.FindUser(user) == nullptr)
            __builtin_trap();
    }
    return 0;
}
