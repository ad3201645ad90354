/*
 * Builds the OpenSSL contexts for both ends of a room link and turns OpenSSL's error queue into
 * text. Both builders pass through Harden, so the two ends agree on the protocol floor and on how
 * writes may be retried.
 */
#include "net/tls/tls_context.h"

#include <openssl/err.h>

namespace kelt::net::tls {

namespace {

// Partial writes let a write report fewer bytes than it was given, and the moving buffer mode lets
// a retry come from another address. The version floor is the one step here whose failure is
// reported.
bool Harden(SSL_CTX* context) {
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                  SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    return SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1;
}

}  // namespace

// ERR_get_error takes the oldest entry of the queue; the rest is dropped so that it cannot be
// blamed on a later call.
std::string LastSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return "TLS error";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

platform::Result<SslContextPtr> MakeRoomServerContext(const std::string& certPath,
                                                      const std::string& keyPath) {
    // The chain stops at its first failure, so LastSslError describes that step. The pair check
    // needs both files loaded and fails when the key belongs to another certificate.
    SslContextPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context || !Harden(context.get()) ||
        SSL_CTX_use_certificate_chain_file(context.get(), certPath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        return platform::Status::Fail("certificate " + certPath + " / key " + keyPath + ": " +
                                      LastSslError());
    }
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    // A TLS 1.3 server sends resumption tickets after the handshake by default; zero turns them
    // off.
    SSL_CTX_set_num_tickets(context.get(), 0);
    return context;
}

SslContextPtr MakeRoomClientContext() {
    SslContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context || !Harden(context.get())) {
        return nullptr;
    }
    // With verification on, a self-signed certificate would end the handshake before the pin could
    // be compared.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    return context;
}

}  // namespace kelt::net::tls
