#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_client.h"
#include "test_server_process.h"

namespace kelt::server::testing {

// Where a test's client enters: the seat's own user unless userId names another.
struct TestSeat {
    int table = 0;
    int chair = 0;
    bool watcher = false;
    int32_t userId = 0;
    int32_t roomId = 1;
    int receiveBuffer = 0;     // SO_RCVBUF of the client's socket (0: the system's)
    std::string roomPin = {};  // the room certificate's fingerprint: enter inside TLS
};

struct TestEntry {
    std::unique_ptr<CTestClient> client;
    bool connected = false;
    bool answered = false;  // the enter request got its reply
    int32_t code = 0;
    std::vector<uint8_t> reply;  // the 260-byte status of a resumed or watched deal
};

// Connects with the user's seat key and sends the enter request, as the client does.
TestEntry EnterAtSeat(const CTestServerProcess& server, const TestSeat& seat);
// The same with the key the seat's ticket carries (a lobby's seat secret); seat.userId set.
TestEntry EnterAtSeat(int port, const std::vector<uint8_t>& key, const TestSeat& seat);

}  // namespace kelt::server::testing
