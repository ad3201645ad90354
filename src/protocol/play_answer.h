#pragma once

#include <cstdint>
#include <vector>

namespace kelt::protocol {

// The server's answer to a play of the own cards.
struct PlayAnswer {
    bool accepted = false;
    int nextChair = -1;      // accepted: the chair on turn next
    bool nextLeads = false;  // accepted: whether that chair leads
    // Refused (GE_PLAY_REJECTED): the hand as the server knows it (possibly empty).
    std::vector<std::int32_t> serverHand;
};

}  // namespace kelt::protocol
