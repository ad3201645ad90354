#pragma once

#include <memory>
#include <string>
#include <thread>

#include "net/tls/tls_context.h"
#include "net/tls/tls_stream.h"
#include "platform/unique_fd.h"

namespace kelt::net::tls {

// The client's side of a TLS link to a room. The game connection speaks its frames on a plain
// local socket, exactly as on a direct TCP connection (its worker, its blocking reads and
// their time-outs stay as they are); this relay's thread carries the bytes between that socket
// and the TLS session to the room. Either side closing closes the other.
class CTlsRelay {
public:
    struct Options {
        std::string pinHex;  // the room certificate's SHA-256: the only one accepted
        int handshakeTimeoutS = 10;
    };
    struct Started {
        std::unique_ptr<CTlsRelay> relay;  // null on failure
        platform::CUniqueFd appSocket;     // the game connection's end
        std::string error;
        bool pinMismatch = false;  // a certificate came, but not the pinned one
    };

    // Runs the handshake on tcp (connected, directly or through a proxy's tunnel), checks the
    // room's certificate against the pin before any byte of the caller goes out, and starts
    // relaying.
    static Started Start(platform::CUniqueFd tcp, const Options& options);

    // Stops relaying and closes both sockets of the relay.
    ~CTlsRelay();
    CTlsRelay(const CTlsRelay&) = delete;
    CTlsRelay& operator=(const CTlsRelay&) = delete;

private:
    CTlsRelay(SslContextPtr context, platform::CUniqueFd tcp, std::unique_ptr<CTlsStream> tls,
              platform::CUniqueFd app, platform::CUniqueFd stop);
    void Run();

    SslContextPtr context_;
    platform::CUniqueFd tcp_;
    std::unique_ptr<CTlsStream> tls_;
    platform::CUniqueFd app_;   // the relay's end of the local pair
    platform::CUniqueFd stop_;  // an eventfd: readable once the owner wants the relay to end
    std::thread thread_;
};

inline constexpr const char* kRoomCertificateMismatchText =
    "the room's certificate does not match the one its lobby announced; not connecting";

}  // namespace kelt::net::tls
