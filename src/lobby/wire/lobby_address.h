#pragma once

#include <string>
#include <string_view>

namespace kelt::lobby::wire {

// One lobby of a platform: where it is and the certificate it shows.
struct LobbyAddress {
    std::string host;
    int port = 0;
    std::string fingerprint;  // SHA-256 of the lobby's certificate, 64 hex digits
};

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT into out->host and out->port (defaultPort when none
// is given). A host is a name of letters, digits, '-' and '.', or an address; false for
// anything else.
bool ParseHostPort(std::string_view text, int defaultPort, LobbyAddress* out);
// The same written back: an IPv6 address in brackets.
std::string FormatHostPort(const LobbyAddress& address);

}  // namespace kelt::lobby::wire
