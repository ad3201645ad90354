#include "test_seat.h"

#include "protocol/codes.h"
#include "protocol/records/requests.h"

namespace kelt::server::testing {

TestEntry EnterAtSeat(const CTestServerProcess& server, const TestSeat& seat) {
    TestSeat own = seat;
    if (own.userId == 0) {
        own.userId = CTestServerProcess::UserAt(seat.table, seat.chair);
    }
    return EnterAtSeat(server.Port(), server.KeyFor(own.userId), own);
}

TestEntry EnterAtSeat(int port, const std::vector<uint8_t>& key, const TestSeat& seat) {
    const int32_t user = seat.userId;
    TestEntry entry;
    entry.client = std::make_unique<CTestClient>(key);
    entry.client->SetReceiveBuffer(seat.receiveBuffer);
    entry.connected = seat.roomPin.empty() ? entry.client->Connect(port)
                                           : entry.client->ConnectTls(port, seat.roomPin);
    protocol::EnterRecord enter;
    enter.userId = user;
    enter.gameId = 21;
    enter.roomId = seat.roomId;
    enter.tableNo = seat.table;
    enter.chairNo = seat.chair;
    enter.watcherFlag = seat.watcher ? 1 : 0;
    enter.machineId = "test";
    entry.answered =
        entry.connected &&
        entry.client->Request(protocol::GR_ENTER_GAME, enter.Encode(), &entry.code, &entry.reply);
    return entry;
}

}  // namespace kelt::server::testing
