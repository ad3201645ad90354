#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/status.h"

namespace kelt::net::tls {

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A room's TLS 1.3 server context with the given pair. Many players sit idle between their
// turns: record buffers are given back while idle, and nothing is kept for resumption.
platform::Result<SslContextPtr> MakeRoomServerContext(const std::string& certPath,
                                                      const std::string& keyPath);

// A TLS 1.3 client context. It trusts nobody by itself: the caller checks the room's
// certificate against its pin once the handshake is done, before any byte of its own goes out.
SslContextPtr MakeRoomClientContext();

// The text of the thread's last OpenSSL error (and clears the queue).
std::string LastSslError();

}  // namespace kelt::net::tls
