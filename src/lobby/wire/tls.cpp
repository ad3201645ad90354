#include "lobby/wire/tls.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "net/tls/certificate.h"

namespace kelt::lobby::wire {

namespace {

void Harden(asio::ssl::context& context) {
    // Idle connections (most of a lobby's) give their record buffers back.
    SSL_CTX_set_mode(context.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    // Key exchange by X25519 first whatever the host's OpenSSL defaults put first (P-384, say,
    // whose generic arithmetic made a handshake several times dearer): both ends are ours, and
    // a reconnect storm is mostly key exchanges. P-384 stays for halls that offer only it.
    SSL_CTX_set1_groups_list(context.native_handle(), "X25519:P-256:P-384");
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
}

// OpenSSL hands each new session (a TLS 1.3 ticket) over; it goes to the connection's slot.
int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* slot = static_cast<TlsSession*>(SSL_get_ex_data(ssl, SessionSlot()));
    if (slot == nullptr) {
        return 0;
    }
    // A copy of its own: OpenSSL marks the connection's session unresumable when the
    // connection ends without close_notify (a lobby that crashed), the very case to resume.
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy != nullptr) {
        *slot = TlsSession(copy, SSL_SESSION_free);
    }
    return 0;  // OpenSSL frees its own
}

}  // namespace

int SessionSlot() {
    static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

bool ResumableWithPin(const TlsSession& session, const std::string& pinHex) {
    return session && SSL_SESSION_is_resumable(session.get()) == 1 &&
           net::tls::MatchesPin(SSL_SESSION_get0_peer(session.get()), pinHex);
}

platform::Status MakeServerContext(asio::ssl::context& context, const std::string& certPath,
                                   const std::string& keyPath) {
    Harden(context);
    asio::error_code ec;
    context.use_certificate_chain_file(certPath, ec);
    if (!ec) {
        context.use_private_key_file(keyPath, asio::ssl::context::pem, ec);
    }
    if (ec) {
        return platform::Status::Fail("certificate " + certPath + " / key " + keyPath + ": " +
                                      ec.message());
    }
    // No server-side cache; tickets only where a CTicketKeys is installed (the lobby's).
    SSL_CTX_set_session_cache_mode(context.native_handle(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context.native_handle(), 0);
    return {};
}

void MakePinnedClientContext(asio::ssl::context& context, const std::string& pinHex,
                             std::shared_ptr<PinCheck> check) {
    MakePinnedClientContext(context, std::vector<std::string>{pinHex}, std::move(check));
}

void MakePinnedClientContext(asio::ssl::context& context, std::vector<std::string> pinsHex,
                             std::shared_ptr<PinCheck> check) {
    Harden(context);
    SSL_CTX_set_session_cache_mode(context.native_handle(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context.native_handle(), KeepNewSession);
    context.set_verify_mode(asio::ssl::verify_peer);
    // The pin is the whole trust decision: a home lobby's certificate is its own issuer, so
    // the chain check's verdict is not used; the leaf must be the pinned one.
    context.set_verify_callback([pins = std::move(pinsHex), check](bool,
                                                                   asio::ssl::verify_context& vc) {
        X509_STORE_CTX* store = vc.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) != 0) {
            return true;
        }
        X509* leaf = X509_STORE_CTX_get_current_cert(store);
        const bool match = std::any_of(pins.begin(), pins.end(), [leaf](const std::string& pin) {
            return net::tls::MatchesPin(leaf, pin);
        });
        if (!match && check) {
            check->mismatch = true;
        }
        return match;
    });
}

}  // namespace kelt::lobby::wire
