#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kelt::loadtest {

// One send of the server: its frames' bytes to one chair.
struct EchoOutput {
    int32_t chair = 0;
    uint32_t bytes = 0;
};

// One message a chair sent, and every send the server made after handling it and before the
// next message of the same table (a timer it set included).
struct EchoStep {
    int32_t chair = 0;
    uint32_t bytes = 0;
    std::vector<EchoOutput> outputs;
};

// One whole deal of one table as the server handled it, from the first ready mark to the
// first ready mark of the next deal: the traffic a relay repeats to stand in for the server.
struct TableDeal {
    std::vector<EchoStep> steps;

    // What one chair does in the deal, in its own order.
    struct ChairSend {
        uint32_t bytes = 0;
        uint64_t after = 0;  // bytes received in the deal when the server handled it
        size_t step = 0;     // its place among all the table's steps
    };
    std::vector<ChairSend> SendsOf(int32_t chair) const;
    std::vector<const EchoStep*> StepsOf(int32_t chair) const;
    uint64_t BytesTo(int32_t chair) const;
};

// Reads a server's send trace (see server::CSendTrace) and takes from each of `tables`
// tables one complete deal, the second one where there is one (the first can still carry
// the entering). A failure, with the reason, when a table has none.
platform::Result<std::vector<TableDeal>> ReadTableDeals(const std::string& tracePath, int tables);

// A frame of the relay's own: a 4-byte little-endian length that counts itself, then filler.
// The first frame of a connection is a hello naming table and chair.
inline constexpr uint32_t kEchoHelloBytes = 12;

}  // namespace kelt::loadtest
