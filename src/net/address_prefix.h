#pragma once

#include <string>

namespace kelt::net {

// The network a peer's address belongs to, as the lobby and the game server count peers: an
// IPv4 /24 or an IPv6 /64, where one host usually holds every address (an IPv4-mapped IPv6
// address counts as IPv4). Text that is no address stands for itself.
std::string AddressPrefix(const std::string& address);

}  // namespace kelt::net
