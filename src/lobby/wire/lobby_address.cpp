/*
 * Reads and writes the host and port of a lobby as text. ParseHostPort cuts the text into views,
 * checks the host's characters and then the port, and fills the result only when all of it holds;
 * FormatHostPort puts the brackets back.
 */
#include "lobby/wire/lobby_address.h"

#include <cctype>
#include <charconv>

namespace kelt::lobby::wire {

namespace {
constexpr size_t kMaxHost = 253;

bool AllOf(std::string_view text, bool (*allowed)(char)) {
    for (const char c : text) {
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}
}  // namespace

bool ParseHostPort(std::string_view text, int defaultPort, LobbyAddress* out) {
    std::string_view host = text;
    std::string_view port;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // In "[::1]:80" the bracket closes at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        host = text.substr(1, close - 1);
        bracketed = true;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return false;
            }
            port = text.substr(close + 2);
            if (port.empty()) {
                return false;
            }
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so an IPv6 address without brackets fails: "::1" has an empty
        // host, "fe80::1" the port ":1".
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
    }
    // Brackets are for IPv6 only: without a colon inside, as in "[lobby]", the text is refused.
    const bool ok =
        !host.empty() && host.size() <= kMaxHost &&
        (bracketed ? host.find(':') != std::string_view::npos &&
                         AllOf(host,
                               [](char c) {
                                   return std::isxdigit(static_cast<unsigned char>(c)) != 0 ||
                                          c == ':' || c == '.';
                               })
                   : AllOf(host, [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
                                c == '.';
                     }));
    if (!ok) {
        return false;
    }
    // Only a port written in the text is range-checked; defaultPort is taken as given.
    int number = defaultPort;
    if (!port.empty()) {
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
            return false;
        }
    }
    // Nothing is written before this point, so a failed parse leaves *out as it was. The
    // fingerprint is not touched at all.
    out->host = std::string(host);
    out->port = number;
    return true;
}

std::string FormatHostPort(const LobbyAddress& address) {
    const bool ip6 = address.host.find(':') != std::string::npos;
    return (ip6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace kelt::lobby::wire
