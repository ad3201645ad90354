/*
 * Maps a peer's address to the text of its network, so peers of one network get equal strings.
 */
#include "net/address_prefix.h"

#include <asio/ip/address.hpp>

namespace kelt::net {

std::string AddressPrefix(const std::string& address) {
    asio::error_code ec;
    auto parsed = asio::ip::make_address(address, ec);
    if (ec) {
        return address;
    }
    // Unwrapping comes first: left as IPv6, all mapped addresses would share one /64, as their
    // first eight bytes are zero.
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
        parsed = asio::ip::make_address_v4(asio::ip::v4_mapped, parsed.to_v6());
    }
    if (parsed.is_v4()) {
        auto bytes = parsed.to_v4().to_bytes();
        bytes[3] = 0;
        return asio::ip::address_v4(bytes).to_string() + "/24";
    }
    auto bytes = parsed.to_v6().to_bytes();
    for (size_t i = 8; i < bytes.size(); ++i) {
        bytes[i] = 0;
    }
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace kelt::net
