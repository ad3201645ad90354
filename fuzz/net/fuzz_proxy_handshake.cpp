// Replies of a proxy to the handshake, for every kind. The first byte picks the kind, whether
// to authenticate and whether the target is resolved; the rest is what the proxy sends, read
// the way the connector reads it (never more than asked for). Inputs may be large enough to
// reach the reply limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/proxy/proxy_handshake.h"
#include "net/proxy/proxy_settings.h"

using namespace kelt::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 18)
        return 0;
    const std::int32_t kinds[] = {PROXY_SOCKS4, PROXY_SOCKS4A, PROXY_SOCKS5, PROXY_HTTP, 9};
    const std::int32_t kind = kinds[data[0] % 5];
    CProxyHandshake handshake(kind, "user", "secret", (data[0] & 0x10) != 0);
    CProxyHandshake::Target target;
    target.host = "game.example";
    target.port = 21204;
    target.resolved = (data[0] & 0x20) != 0;
    target.address = {127, 0, 0, 1};
    const std::vector<std::uint8_t> first = handshake.Begin(target);
    if (first.empty() != (handshake.status() == CProxyHandshake::Status::kFailed))
        __builtin_trap();
    std::vector<std::uint8_t> toSend;
    std::size_t offset = 1;
    while (handshake.status() == CProxyHandshake::Status::kNeedMore && offset < size) {
        const std::size_t wanted = handshake.BytesWanted();
        if (wanted == 0)
            __builtin_trap();  // waiting for nothing would hang the connector
        const std::size_t n = std::min(wanted, size - offset);
        handshake.Feed(std::span<const std::uint8_t>(data + offset, n), toSend);
        offset += n;
    }
    if (handshake.status() != CProxyHandshake::Status::kNeedMore && handshake.BytesWanted() != 0)
        __builtin_trap();
    return 0;
}
